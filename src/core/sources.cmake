list(APPEND ZV_CORE_SOURCES
    core/observable.h
    core/fonts.h core/fonts.cpp
    core/updater.h core/updater.cpp
)
list(APPEND ZV_CORE_SOURCES
    core/l10n.h core/l10n.cpp
)
list(APPEND ZV_CORE_SOURCES
    core/countries.h core/countries.cpp
    core/utils.h core/utils.cpp
    core/utils_format.h core/utils_format.cpp
    core/utils_errors.h core/utils_errors.cpp
    core/utils_news.h core/utils_news.cpp
    data/media_errors.h
)
list(APPEND ZV_CORE_SOURCES
    core/theme.h core/theme.cpp
    core/theme_system.h core/theme_system.cpp
)
