list(APPEND ZV_CORE_SOURCES
    data/env.h data/env.cpp
    data/api_client.h data/api_client.cpp
    data/http.h data/http.cpp
    data/prefs.h data/prefs.cpp
    data/media.h data/media.cpp
)
list(APPEND ZV_CORE_SOURCES
    data/wall_clock.h data/wall_clock.cpp
    data/store.h data/store.cpp
    data/net.h data/net.cpp
)
list(APPEND ZV_CORE_SOURCES
    data/repo.h data/repo.cpp
    data/me.h data/me.cpp
)
