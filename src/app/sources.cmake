list(APPEND ZV_UI_SOURCES
    app/app.h app/app.cpp
)
