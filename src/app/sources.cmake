list(APPEND ZV_UI_SOURCES
    app/app.h app/app.cpp
    app/router.h app/router.cpp
    app/page_host.h app/page_host.cpp
)
