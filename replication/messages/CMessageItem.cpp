/*
 * Cuts the clock's seconds to the 32 bits a message keeps.
 */
#include "replication/messages/CMessageItem.h"

#include <ctime>

CMessageItem::CMessageItem() : time_stamp_(static_cast<int32_t>(std::time(nullptr))) {}
