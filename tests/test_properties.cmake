# Included by CTest after the discovered tests (tests/CMakeLists.txt).
set_tests_properties(PurgeRun.AcrossADaylightSavingChange PROPERTIES ENVIRONMENT TZ=Europe/Berlin)
