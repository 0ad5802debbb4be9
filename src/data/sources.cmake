list(APPEND ZV_CORE_SOURCES
    data/env.h data/env.cpp
    data/api_client.h data/api_client.cpp
    data/http.h data/http.cpp
    data/prefs.h data/prefs.cpp
)
