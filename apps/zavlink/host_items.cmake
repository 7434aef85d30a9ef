# The host's receiving of files and folders from a viewer, plugged into the
# desktop workers by the front ends, and its sending to the viewers.
target_sources(zavlink_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/host/item_receiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/host/send_items.cpp)
