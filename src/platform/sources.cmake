list(APPEND ZV_CORE_SOURCES
    platform/credential_store.h platform/credential_store.cpp
)
list(APPEND ZV_CORE_SOURCES
    platform/reduced_motion.h platform/reduced_motion.cpp
)
