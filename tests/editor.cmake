vantrel_add_test(editor_tests
  LIBS vantrel_editor
  SOURCES editor/ReadoutTest.cpp)
