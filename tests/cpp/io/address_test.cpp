// Address texts as the connect splits them, and the resolver's failures in its own words.

#include "io/address.hpp"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

namespace quillet {
namespace {

TEST(Address, HostAndPortSplitAtTheLastColon) {
    // The split is at the last colon, so the colons inside the brackets stay in the host, which
    // keeps its brackets, and "0080" reads as port 80.
    auto split = split_host_port("[::1]:0080");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->host, "[::1]");
    EXPECT_EQ(split->port, 80);
    auto numeric = numeric_endpoint(*split);
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->family(), AF_INET6);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in6*>(numeric->data())->sin6_port), 80);
    // Only a literal address makes a numeric endpoint; a name, bracketed or not, does not.
    EXPECT_FALSE(numeric_endpoint({"localhost", 80})) << "a name goes to the resolver";
    EXPECT_FALSE(numeric_endpoint({"[localhost]", 80}));
}

TEST(Address, LookupFailuresInTheResolversWords) {
    // lookup_failure turns a resolver error code into an I/O error carrying the resolver's own
    // message for that code.
    EXPECT_EQ(lookup_failure(EAI_NONAME).to_string(),
              "I/O error: failed to lookup address information: Name or service not known");
    EXPECT_EQ(lookup_failure(EAI_AGAIN).to_string(),
              "I/O error: failed to lookup address information: Temporary failure in name resolution");
}

}  // namespace
}  // namespace quillet
