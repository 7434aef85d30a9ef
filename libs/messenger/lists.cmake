# The local lists: book.txt, book-deleted.txt, recent.txt, history.txt.
target_sources(zavc_messenger PRIVATE src/lists.cpp)
target_link_libraries(zavc_messenger PUBLIC zavc_sign)

zavc_test(messenger_lists_tests SOURCES tests/lists_test.cpp LIBS zavc_messenger LABELS unit)
