// Precompiled into every test program (cmake/QvModule.cmake): GoogleTest and
// GoogleMock on top of the standard headers, the heaviest part of a test file.
#ifdef __cplusplus
#include "QvPrecompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
