// The helper's connections shared out by user: each user's connections without a request and
// its requests are bounded, all of them together too, and the last few are left only to users
// with few open; what closes is given back.
#include "helper/UserShares.h"

#include <gtest/gtest.h>

#include <optional>

using hl::helper::UserShares;

namespace {

enum class Op { accept, request, closeSilent, closeRequest };

struct Step {
    Op op;
    uid_t user;
    std::optional<UserShares::Refusal> refused;  // what accept or request answers
    int open;                                    // connections open afterwards
};

void play(UserShares& shares, const std::vector<Step>& steps)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " user " << step.user);
        switch (step.op) {
        case Op::accept:
            EXPECT_EQ(shares.accept(step.user), step.refused);
            break;
        case Op::request:
            EXPECT_EQ(shares.request(step.user), step.refused);
            break;
        case Op::closeSilent:
        case Op::closeRequest:
            shares.closed(step.user, step.op == Op::closeRequest);
            break;
        }
        EXPECT_EQ(shares.open(), step.open);
    }
}

constexpr auto full = UserShares::Refusal::full;
constexpr auto kept = UserShares::Refusal::keptForOthers;
constexpr auto silent = UserShares::Refusal::tooManySilent;
constexpr auto requests = UserShares::Refusal::tooManyRequests;

}  // namespace

// Per user: its silent connections up to their share, then refused while another user's are
// taken; a request read moves one from silent to requests, and one over the share of requests
// is to be turned away though it counts until it is closed.
TEST(UserShares, EachUserHasItsShareOfSilentConnectionsAndOfRequests)
{
    UserShares shares({.connections = 64, .kept = 16, .few = 4, .silent = 2, .requests = 2});
    play(shares, {
                     {Op::accept, 1000, std::nullopt, 1},
                     {Op::accept, 1000, std::nullopt, 2},
                     {Op::accept, 1000, silent, 2},
                     {Op::accept, 1001, std::nullopt, 3},
                     // Its request read: room for another silent one.
                     {Op::request, 1000, std::nullopt, 3},
                     {Op::accept, 1000, std::nullopt, 4},
                     {Op::request, 1000, std::nullopt, 4},
                 });
    EXPECT_TRUE(shares.requestsFull(1000));
    EXPECT_FALSE(shares.requestsFull(1001));
    play(shares, {
                     {Op::request, 1000, requests, 4},
                     // The refused one answered and closed, and one of the others: room again.
                     {Op::closeRequest, 1000, std::nullopt, 3},
                     {Op::closeRequest, 1000, std::nullopt, 2},
                     {Op::accept, 1000, std::nullopt, 3},
                     {Op::request, 1000, std::nullopt, 3},
                     // Everything given back.
                     {Op::closeRequest, 1000, std::nullopt, 2},
                     {Op::closeRequest, 1000, std::nullopt, 1},
                     {Op::closeSilent, 1001, std::nullopt, 0},
                 });
}

// Once only the kept connections are left, a user with its few open is refused and one with
// fewer is taken up to them; when all are taken nobody is; and what closes is room again.
TEST(UserShares, TheLastConnectionsAreKeptForUsersWithFewOpen)
{
    UserShares shares({.connections = 8, .kept = 4, .few = 2, .silent = 8, .requests = 8});
    std::vector<Step> steps;
    for (int i = 1; i <= 4; ++i)
        steps.push_back({Op::accept, 1000, std::nullopt, i});
    steps.insert(steps.end(), {
                                  // The kept ones: not for the user that has four, but for two others, two each.
                                  {Op::accept, 1000, kept, 4},
                                  {Op::accept, 1001, std::nullopt, 5},
                                  {Op::request, 1001, std::nullopt, 5},
                                  {Op::accept, 1001, std::nullopt, 6},
                                  {Op::accept, 1001, kept, 6},
                                  {Op::accept, 1002, std::nullopt, 7},
                                  {Op::accept, 1002, std::nullopt, 8},
                                  // All taken: even a user with none is refused.
                                  {Op::accept, 1003, full, 8},
                                  {Op::closeRequest, 1001, std::nullopt, 7},
                                  {Op::accept, 1003, std::nullopt, 8},
                                  // Out of the kept ones again, the first user may open more.
                                  {Op::closeSilent, 1002, std::nullopt, 7},
                                  {Op::closeSilent, 1002, std::nullopt, 6},
                                  {Op::closeSilent, 1001, std::nullopt, 5},
                                  {Op::closeSilent, 1003, std::nullopt, 4},
                                  {Op::accept, 1000, kept, 4},
                                  {Op::closeSilent, 1000, std::nullopt, 3},
                                  {Op::accept, 1000, std::nullopt, 4},
                              });
    play(shares, steps);
}
