/*
 * Checks clearing, copying and converting VARIANT values, mainly what each call leaves in its
 * target. A copy must share no memory with its source, a refused type leaves the target as it was,
 * and a copy that runs out of memory leaves it empty.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include "platform/com/ComMemory.h"
#include "platform/com/VariantArray.h"
#include "testsupport/PrivateWorld.h"

namespace {

class VariantTest : public qvtest::PrivateWorldTest {};

VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = platform::AllocBstrFromUtf8(text);
  return v;
}

TEST_F(VariantTest, CopyIsDeepForTextsAndArrays) {
  platform::VariantArray inner(2);
  VARIANT hello = Text("hello");
  // The array takes over the text, so hello is not cleared here.
  inner.Emplace(0, std::move(hello));
  VARIANT source;
  VariantInit(&source);
  inner.MoveTo(&source);

  VARIANT copy = Text("old content is freed");
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_NE(copy.parray, source.parray);
  platform::VariantArray copied(copy.parray);
  // The wrapper now holds the array. Resetting copy without freeing keeps the two from both owning
  // it.
  VariantInit(&copy);
  BSTR original_text = static_cast<VARIANT*>(source.parray->pvData)[0].bstrVal;
  EXPECT_NE(copied.At(0).bstrVal, original_text);
  EXPECT_EQ(platform::BstrToUtf8(copied.At(0).bstrVal), "hello");
  EXPECT_EQ(copied.At(1).vt, VT_EMPTY);

  // Clearing the source frees its array and text; the copy must still be readable afterwards.
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(platform::BstrToUtf8(copied.At(0).bstrVal), "hello");
}

TEST_F(VariantTest, UnsupportedTypesAreRefusedAndLeftAlone) {
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_UNKNOWN;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(odd.vt, VT_UNKNOWN);
  // The old text survives, so the source's type has to be checked before the target is cleared.
  VARIANT dest = Text("kept");
  EXPECT_EQ(VariantCopy(&dest, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(platform::BstrToUtf8(dest.bstrVal), "kept");
  VariantClear(&dest);
}

TEST_F(VariantTest, CopyThatRunsOutOfMemoryLeavesDestinationEmpty) {
  VARIANT source = Text("payload");
  VARIANT dest = Text("old");
  {
    // The inner block limits the failure to this one copy. Unlike with a refused type, the old
    // text is gone afterwards.
    platform::ScopedComAllocFailure failure(1);
    EXPECT_EQ(VariantCopy(&dest, &source), E_OUTOFMEMORY);
  }
  EXPECT_EQ(dest.vt, VT_EMPTY);
  VariantClear(&source);
}

// Covers empty to text and back, a text to its own type, and two refusals. Even the text "12" is
// not converted to a number.
TEST_F(VariantTest, ChangeTypeCoversTheStreamFormConversions) {
  VARIANT empty;
  VariantInit(&empty);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_BSTR), S_OK);
  ASSERT_EQ(out.vt, VT_BSTR);
  // An empty value becomes an allocated text of length 0, not a null pointer.
  ASSERT_NE(out.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(out.bstrVal), 0u);

  // In place, back to nothing.
  ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_EMPTY), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);

  VARIANT text = Text("12");
  // Source and target are the same value, so the text must not be freed before it has been used.
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text.bstrVal), "12");
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out.vt, VT_EMPTY);

  VARIANT null_value;
  VariantInit(&null_value);
  null_value.vt = VT_NULL;
  EXPECT_EQ(VariantChangeType(&out, &null_value, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&text);
}

}  // namespace
