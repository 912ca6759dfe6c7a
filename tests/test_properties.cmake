# Included by CTest after the discovered tests (tests/CMakeLists.txt).
set_tests_properties(PurgeRun.AcrossADaylightSavingChange PROPERTIES ENVIRONMENT TZ=Europe/Berlin)
# Under Wine it sets the user's time format, which every run reads.
set_tests_properties(LoggedRun.TwelveHourLocale PROPERTIES RUN_SERIAL ON)
# A program folder outside the ANSI code page, as the issue found it: C.UTF-8.
set_tests_properties(WindowsRun.ProgramFolderOutsideTheAnsiCodePage PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)
set_tests_properties(AnsiPathName.IsThePathItselfItsShortFormOrNothing PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)
