list(APPEND ZV_CORE_SOURCES
    data/backend/session_seam.h data/backend/session_seam.cpp
    data/backend/backend_error.h
    data/backend/backend_request.h data/backend/backend_request.cpp
    data/backend/session.h data/backend/session.cpp
    data/backend/backend.h data/backend/backend.cpp
    data/backend/table_query.h data/backend/table_query.cpp
    data/backend/realtime.h data/backend/realtime.cpp
    data/backend/storage.h data/backend/storage.cpp
)
