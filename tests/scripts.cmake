# The project's scripts refuse bad arguments before they build or run anything.
add_test(NAME long_session_arguments
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/long-session-arguments.sh ${PROJECT_SOURCE_DIR}/tools/long-session)
