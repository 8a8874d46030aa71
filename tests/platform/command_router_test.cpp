// The command router: sending, posting through the event loop, handler
// replacement and lifetime, the main window and the observer.
#include "platform/ui/command_router.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace {

struct Seen {
    const void* window;
    int id, code;
    const void* sender;
    bool operator==(const Seen&) const = default;
};

class CommandRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = qvr::setCommandObserver(
            [this](const void* w, const qvr::Command& c) { m_seen.push_back({w, c.id, c.code, c.sender}); });
    }
    void TearDown() override { qvr::setCommandObserver(std::move(m_previous)); }

    std::vector<Seen> m_seen;
    qvr::CommandObserver m_previous;
    int m_window = 0, m_other = 0, m_control = 0;
};

TEST_F(CommandRouterTest, SentCommandsReachTheWindowsHandler)
{
    std::vector<qvr::Command> got;
    {
        qvr::CommandHandler h = qvr::registerCommandHandler(&m_window, [&](const qvr::Command& c) {
            got.push_back(c);
            return c.id + 1;
        });
        EXPECT_TRUE(h.active());
        EXPECT_EQ(qvr::sendCommand(&m_window, 15007, 0, nullptr), 15008);
        EXPECT_EQ(qvr::sendCommand(&m_window, 57607, 3, &m_control), 57608);
        // Another window has no handler: dropped, still observed.
        EXPECT_EQ(qvr::sendCommand(&m_other, 12000), 0);
        EXPECT_EQ(qvr::sendCommand(nullptr, 12000), 0);
    }
    // The registration is gone with its object.
    EXPECT_EQ(qvr::sendCommand(&m_window, 15007), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].code, 3);
    EXPECT_EQ(got[1].sender, &m_control);
    EXPECT_EQ(m_seen, (std::vector<Seen>{{&m_window, 15007, 0, nullptr},
                                         {&m_window, 57607, 3, &m_control},
                                         {&m_other, 12000, 0, nullptr},
                                         {&m_window, 15007, 0, nullptr}}));
}

TEST_F(CommandRouterTest, ALaterHandlerReplacesAnEarlierOne)
{
    int first = 0, second = 0;
    qvr::CommandHandler a = qvr::registerCommandHandler(&m_window, [&](const qvr::Command&) { return ++first; });
    qvr::CommandHandler b = qvr::registerCommandHandler(&m_window, [&](const qvr::Command&) { return ++second; });
    qvr::sendCommand(&m_window, 1);
    a.reset();  // the replaced registration takes nothing away
    qvr::sendCommand(&m_window, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);

    // A handler may drop its own registration while it runs.
    qvr::CommandHandler self;
    int calls = 0;
    self = qvr::registerCommandHandler(&m_other, [&](const qvr::Command&) {
        self.reset();
        return ++calls;
    });
    EXPECT_EQ(qvr::sendCommand(&m_other, 1), 1);
    EXPECT_EQ(qvr::sendCommand(&m_other, 1), 0);

    // Moved registrations stay one.
    qvr::CommandHandler moved = std::move(b);
    EXPECT_FALSE(b.active());
    EXPECT_EQ(qvr::sendCommand(&m_window, 1), 3);
    moved = qvr::CommandHandler();
    EXPECT_EQ(qvr::sendCommand(&m_window, 1), 0);
}

TEST_F(CommandRouterTest, PostedCommandsArriveLaterInOrder)
{
    std::vector<int> got;
    qvr::CommandHandler h = qvr::registerCommandHandler(&m_window, [&](const qvr::Command& c) {
        got.push_back(c.id);
        if (c.id == 1)
            qvr::postCommand(&m_window, 3);  // posted while handling: after the others
        return 0;
    });
    // Without an application object only an explicit delivery brings them.
    qvr::postCommand(&m_window, 1);
    qvr::postCommand(&m_window, 2);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(qvr::deliverPostedCommands(), 3);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));

    // With one, its event loop delivers them.
    got.clear();
    int argc = 1;
    char name[] = "command_router_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qvr::postCommand(&m_window, 1);
    qvr::postCommand(&m_window, 2);
    qvr::postCommand(&m_other, 9);  // no handler there: dropped
    EXPECT_TRUE(got.empty());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(qvr::deliverPostedCommands(), 0);
}

TEST_F(CommandRouterTest, MainWindowIsKept)
{
    EXPECT_EQ(qvr::mainCommandWindow(), nullptr);
    qvr::setMainCommandWindow(&m_window);
    EXPECT_EQ(qvr::mainCommandWindow(), &m_window);
    qvr::setMainCommandWindow(nullptr);
}

}  // namespace
