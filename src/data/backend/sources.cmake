list(APPEND ZV_CORE_SOURCES
    data/backend/session_seam.h data/backend/session_seam.cpp
)
