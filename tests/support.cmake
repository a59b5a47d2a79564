# Checks of the test support itself.
vantrel_add_test(support_tests SOURCES support/AllocationCounterTest.cpp)
