list(APPEND ZV_CORE_SOURCES
    core/observable.h
    core/fonts.h core/fonts.cpp
)
