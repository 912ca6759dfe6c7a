# Included by CTest after the discovered tests (tests/CMakeLists.txt).
set_tests_properties(PurgeRun.AcrossADaylightSavingChange PROPERTIES ENVIRONMENT TZ=Europe/Berlin)
# Under Wine it sets the user's time format, which every run reads.
set_tests_properties(LoggedRun.TwelveHourLocale PROPERTIES RUN_SERIAL ON)
