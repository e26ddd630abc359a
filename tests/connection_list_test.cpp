// A listener's list of connections: newest first, unlinked from anywhere.
#include <gtest/gtest.h>
#include <vector>

#include "server/engine/network.h"

namespace brimfell {
namespace {

std::vector<ConnectionRecord*> Forward(ListenerRecord& listener) {
  std::vector<ConnectionRecord*> out;
  ConnectionRecord* previous = nullptr;
  for (ConnectionRecord* c = listener.connections; c; c = c->next) {
    EXPECT_EQ(c->prev, previous);
    previous = c;
    out.push_back(c);
  }
  return out;
}

TEST(ConnectionList, NewRecordsGoToTheHead) {
  ListenerRecord listener;
  ConnectionRecord* a = NewConnection(&listener);
  ConnectionRecord* b = NewConnection(&listener);
  EXPECT_EQ(Forward(listener), (std::vector<ConnectionRecord*>{b, a}));
  EXPECT_EQ(b->socket, platform::kInvalidSocket);
  EXPECT_EQ(b->responseFile, platform::kInvalidFile);
  EXPECT_EQ(b->listener, &listener);
  FreeConnection(a);
  FreeConnection(b);
}

TEST(ConnectionList, UnlinksMiddleHeadAndOnlyRecord) {
  ListenerRecord listener;
  ConnectionRecord* third = NewConnection(&listener);
  ConnectionRecord* middle = NewConnection(&listener);
  ConnectionRecord* first = NewConnection(&listener);
  FreeConnection(middle);
  EXPECT_EQ(Forward(listener), (std::vector<ConnectionRecord*>{first, third}));
  FreeConnection(first);
  EXPECT_EQ(Forward(listener), (std::vector<ConnectionRecord*>{third}));
  FreeConnection(third);
  EXPECT_EQ(listener.connections, nullptr);
}

TEST(ListenerList, NewListenersGoToTheFront) {
  ListenerRecord* head = CreateListenerRecord(nullptr, 0, 80);
  ListenerRecord* second = CreateListenerRecord(head, 0x0100007F, 8080);
  EXPECT_EQ(second->next, head);
  EXPECT_EQ(second->socket, platform::kInvalidSocket);
  EXPECT_EQ(second->port, 8080);
  EXPECT_EQ(second->connections, nullptr);
  delete second;
  delete head;
}

}  // namespace
}  // namespace brimfell
