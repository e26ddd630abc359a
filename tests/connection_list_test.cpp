// A worker's list of connections: newest first, unlinked from anywhere, and
// counted.
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "server/engine/network.h"
#include "server/engine/server_worker.h"

namespace brimfell {
namespace {

std::vector<ConnectionRecord*> Forward(WorkerRecord& worker) {
  std::vector<ConnectionRecord*> out;
  ConnectionRecord* previous = nullptr;
  for (ConnectionRecord* c = worker.connections; c; c = c->next) {
    EXPECT_EQ(c->prev, previous);
    previous = c;
    out.push_back(c);
  }
  EXPECT_EQ(worker.openConnections.load(), static_cast<int>(out.size()));
  return out;
}

TEST(ConnectionList, NewRecordsGoToTheHead) {
  auto worker = std::make_unique<WorkerRecord>();
  ListenerRecord listener;
  ConnectionRecord* a = NewConnection(worker.get(), &listener);
  ConnectionRecord* b = NewConnection(worker.get(), &listener);
  EXPECT_EQ(Forward(*worker), (std::vector<ConnectionRecord*>{b, a}));
  EXPECT_EQ(b->socket, platform::kInvalidSocket);
  EXPECT_EQ(b->responseFile, platform::kInvalidFile);
  EXPECT_EQ(b->listener, &listener);
  EXPECT_EQ(b->worker, worker.get());
  FreeConnection(a);
  FreeConnection(b);
  CloseWorkerConnections(worker.get());
}

TEST(ConnectionList, UnlinksMiddleHeadAndOnlyRecord) {
  auto worker = std::make_unique<WorkerRecord>();
  ListenerRecord listener;
  ConnectionRecord* third = NewConnection(worker.get(), &listener);
  ConnectionRecord* middle = NewConnection(worker.get(), &listener);
  ConnectionRecord* first = NewConnection(worker.get(), &listener);
  FreeConnection(middle);
  EXPECT_EQ(Forward(*worker), (std::vector<ConnectionRecord*>{first, third}));
  FreeConnection(first);
  EXPECT_EQ(Forward(*worker), (std::vector<ConnectionRecord*>{third}));
  FreeConnection(third);
  EXPECT_EQ(worker->connections, nullptr);
  EXPECT_EQ(worker->openConnections.load(), 0);
  CloseWorkerConnections(worker.get());  // Frees the spare records.
}

TEST(ListenerList, NewListenersGoToTheFront) {
  ListenerRecord* head = CreateListenerRecord(nullptr, 0, 80);
  ListenerRecord* second = CreateListenerRecord(head, 0x0100007F, 8080);
  EXPECT_EQ(second->next, head);
  EXPECT_EQ(second->socket, platform::kInvalidSocket);
  EXPECT_EQ(second->port, 8080);
  delete second;
  delete head;
}

}  // namespace
}  // namespace brimfell
