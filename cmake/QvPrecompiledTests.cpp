// The program that makes the precompiled header the test programs share
// (cmake/QvModule.cmake); GoogleTest supplies its main.
