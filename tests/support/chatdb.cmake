# The chat.db fixture, shared by the tests and the benchmarks: tq_chatdb (the ChatDatabase class
# with the real macOS 15 `message` schema embedded) and tq_chatdb_writer (a second process that
# writes such a database). Included from tests/ and bench/, defined once.
include_guard(GLOBAL)

set(TQ_CHATDB_SCHEMA_FILE "${PROJECT_SOURCE_DIR}/tests/fixtures/chatdb-message-schema.sql")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TQ_CHATDB_SCHEMA_FILE}")
file(READ "${TQ_CHATDB_SCHEMA_FILE}" TQ_CHATDB_SCHEMA_SQL)
configure_file("${CMAKE_CURRENT_LIST_DIR}/ChatDatabaseSchema.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/ChatDatabaseSchema.cpp" @ONLY)

add_library(tq_chatdb STATIC
    "${CMAKE_CURRENT_LIST_DIR}/ChatDatabase.cpp" "${CMAKE_CURRENT_LIST_DIR}/ChatDatabase.h"
    "${CMAKE_BINARY_DIR}/generated/ChatDatabaseSchema.cpp"
)
target_include_directories(tq_chatdb PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(tq_chatdb PUBLIC SQLiteCpp Qt6::Core)

add_executable(tq_chatdb_writer "${CMAKE_CURRENT_LIST_DIR}/ChatDatabaseWriter.cpp")
target_link_libraries(tq_chatdb_writer PRIVATE tq_chatdb)
