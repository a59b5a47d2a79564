vantrel_add_test(os_tests LIBS vantrel_os
  SOURCES os/TextCodecTest.cpp os/FileSystemTest.cpp os/DesktopTest.cpp)
