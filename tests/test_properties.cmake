# Properties of single tests, included by CTest after the discovered tests.

# Under Wine a run has the time zone of the test's own process.
set_tests_properties(PurgeRun.AcrossADaylightSavingChange PROPERTIES ENVIRONMENT TZ=Europe/Berlin)

# Under Wine it sets the user's time format, which every run reads.
set_tests_properties(LoggedRun.TwelveHourLocale PROPERTIES RUN_SERIAL ON)

# Wine writes Cyrillic file names only under a UTF-8 locale; C.UTF-8 keeps
# the ANSI code page 1252, which has no Cyrillic letters.
set_tests_properties(WindowsRun.ProgramFolderOutsideTheAnsiCodePage
                     AnsiPathName.IsThePathItselfItsShortFormOrNothing
                     PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)

# Its 24 runs at once wait for each other only, not for other tests' runs.
set_tests_properties(DeleteLogTurn.OverlappingRunsLoseNoLineToAHungHolder PROPERTIES RUN_SERIAL ON)
