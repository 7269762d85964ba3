/*
 * Checks one-dimensional arrays of VARIANT through the SafeArray calls and through the
 * VariantArray wrapper, which reports failures by throwing _com_error. The recurring themes are
 * bounds, who owns an element's text, and what is left after a failed allocation. Tests compare
 * text pointers as well as contents, because equal contents alone would not show that a copy is
 * deep.
 */
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include "platform/com/ComMemory.h"
#include "platform/com/VariantArray.h"
#include "testsupport/PrivateWorld.h"

namespace {

class SafeArrayTest : public qvtest::PrivateWorldTest {};

VARIANT Int(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Allocates a text that the caller owns until it clears the value or hands it to an array.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = platform::AllocBstrFromUtf8(text);
  return v;
}

// Three elements from lower bound 0 give the upper bound 2, so -1 and 3 are the nearest indexes
// outside. An array without elements is still valid, with an upper bound of -1, one below its
// lower bound.
TEST_F(SafeArrayTest, NewVectorHoldsEmptyElementsWithinItsBounds) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(array, nullptr);
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(VARIANT));
  EXPECT_EQ(sizeof(VARIANT), 16u);

  for (LONG i : {-1, 3}) {
    VARIANT out;
    EXPECT_EQ(SafeArrayGetElement(array, &i, &out), DISP_E_BADINDEX) << i;
    VARIANT v = Int(1);
    EXPECT_EQ(SafeArrayPutElement(array, &i, &v), DISP_E_BADINDEX) << i;
  }
  LONG i = 2;
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(array, &i, &out), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);

  SAFEARRAY* none = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(none, 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  SafeArrayDestroy(none);
}

TEST_F(SafeArrayTest, OnlyOneDimensionalVariantArraysAreMade) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, bounds), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, bounds), nullptr);
  // At 16 bytes per element this count needs almost 32 GiB, more than a 32-bit byte size can
  // express.
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0x7FFFFFFF), nullptr);
}

TEST_F(SafeArrayTest, PutAndGetCopyTheElement) {
  platform::VariantArray array(1);
  VARIANT text = Text("abc");
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(array.get(), &index, &text), S_OK);
  VariantClear(&text);  // the array holds its own copy
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(array.get(), &index, &out), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(out.bstrVal), "abc");
  // Getting an element copies it too, so out has to be cleared separately from the array.
  EXPECT_NE(out.bstrVal, array.At(0).bstrVal);
  VariantClear(&out);
}

// The size goes from 2 to 4 and then to 1: growing adds empty elements at the end, and shrinking
// drops them from the end.
TEST_F(SafeArrayTest, RedimKeepsLeadingElementsAndFreesDroppedOnes) {
  platform::VariantArray array(2);
  array.Emplace(0, Text("first"));
  array.Emplace(1, Text("second"));
  array.Resize(4);
  EXPECT_EQ(array.GetCount(), 4u);
  EXPECT_EQ(platform::BstrToUtf8(array.At(1).bstrVal), "second");
  EXPECT_EQ(array.At(3).vt, VT_EMPTY);
  array.Resize(1);
  EXPECT_EQ(array.GetCount(), 1u);
  EXPECT_EQ(platform::BstrToUtf8(array.At(0).bstrVal), "first");

  // Out of memory: the array stays as it was.
  platform::ScopedComAllocFailure failure(1);
  try {
    array.Resize(10);
    FAIL() << "resize succeeded";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_OUTOFMEMORY);
  }
  EXPECT_EQ(array.GetCount(), 1u);
  EXPECT_EQ(platform::BstrToUtf8(array.At(0).bstrVal), "first");
}

TEST_F(SafeArrayTest, CopyIsDeepAndFailsCleanly) {
  platform::VariantArray array(2);
  array.Emplace(0, Text("x"));
  array.Emplace(1, Int(7));
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array.get(), &copy), S_OK);
  platform::VariantArray owned(copy);
  EXPECT_NE(owned.At(0).bstrVal, array.At(0).bstrVal);
  EXPECT_EQ(owned.At(1).lVal, 7);

  // Every allocation of the copy in turn: each failure frees what was made.
  for (int nth = 1; nth <= 3; ++nth) {
    platform::ScopedComAllocFailure failure(nth);
    // Starts as a non-null marker, so a null afterwards proves that the failed copy reset the
    // pointer.
    SAFEARRAY* partial = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(array.get(), &partial), E_OUTOFMEMORY) << nth;
    EXPECT_EQ(partial, nullptr);
  }
}

TEST_F(SafeArrayTest, WrapperRefusesWhatIsNotAnArchiveAndBadIndexes) {
  VARIANT number = Int(3);
  try {
    platform::VariantArray::CopyOf(number);
    FAIL() << "copied a number";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
  }

  platform::VariantArray array(1);
  try {
    array.At(1);
    FAIL() << "read past the end";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_BADINDEX);
  }
  // A refused Emplace still frees the value it was given.
  EXPECT_THROW(array.Emplace(5, Text("dropped")), _com_error);

  // The target already owns a text when the array is moved into it. Afterwards the wrapper is null
  // and out is the sole owner, so clearing out frees the array.
  VARIANT out = Text("replaced");
  array.MoveTo(&out);
  EXPECT_TRUE(array.IsNull());
  EXPECT_EQ(out.vt, VT_ARRAY | VT_VARIANT);
  VariantClear(&out);
}

}  // namespace
