#pragma once
// Message texts of the replication layer: string-table patterns filled in
// without handing a table text to printf, and the printed forms of the
// exceptions that go into failure messages.
#include <initializer_list>
#include <string>

#include "platform/types.h"

class CHttpException;
class CServiceException;

// The pattern with its "%s" and "%d" placeholders replaced, in order, by the
// values ("%%" stands for "%"); placeholders beyond the values stay empty.
std::string FillText(const std::string& pattern, std::initializer_list<std::string> values);
// The same with the string-table text `id` as the pattern.
std::string FillResource(UINT id, std::initializer_list<std::string> values);

// What the exception's Print writes.
std::string PrintedForm(const CServiceException& e);
std::string PrintedForm(const CHttpException& e);
