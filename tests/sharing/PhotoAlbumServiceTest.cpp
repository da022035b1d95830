// The album service client on its own: Atom documents and what they may cost, addresses and
// where credentials may go, paged feeds, their bounds and deadlines, and the cache of dated feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "FakeAlbumService.h"
#include "platform/base/RunLoop.h"
#include "sharing/album/AlbumServiceConfig.h"
#include "sharing/album/AtomFeed.h"
#include "sharing/album/PhotoAlbumService.h"

using namespace album;

namespace {

// Reserves the full length first, so the million eight-byte entries built further down cost one
// allocation of 8,000,000 bytes instead of repeated regrowth. With n = 0 the result is empty.
std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// " a0='x' a1='x' ...": n attributes for one start tag.
std::string attributes(int n) {
    std::string out;
    // The names must differ, because XML forbids repeating an attribute name in one tag and such a
    // document would be refused as malformed before a count mattered. The leading blank lets the
    // result follow a tag name directly: attributes(2) gives " a0='x' a1='x'".
    for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='x'";
    return out;
}

}  // namespace

// Covers both sides of parseAtomFeed: a small feed whose links are found by their rel value, then
// documents that must be refused with a telling message.
TEST(AtomFeedTest, ReadsFeedsAndRefusesWhatIsNotOne) {
    const std::string feed =
        "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007'>"
        "<title>Albums</title><link rel='http://schemas.google.com/g/2005#post' href='https://h/p'/>"
        "<link rel='next' href='https://h/n'/>"
        "<entry><title>A &amp; B</title><gphoto:access>public</gphoto:access>"
        "<link rel='http://schemas.google.com/g/2005#feed' href='https://h/a'/></entry></feed>";
    std::string error;
    auto f = parseAtomFeed(feed, &error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->title, "Albums");
    EXPECT_EQ(f->postLink(), "https://h/p");
    EXPECT_EQ(f->nextLink(), "https://h/n");
    // The '#feed' link sits inside the entry, so the feed's own lookup has to come back empty
    // instead of picking up the address of its child.
    EXPECT_EQ(f->feedLink(), "");
    ASSERT_EQ(f->entries.size(), 1u);
    EXPECT_EQ(f->entries[0].title, "A & B");
    EXPECT_EQ(f->entries[0].access, "public");
    EXPECT_EQ(f->entries[0].feedLink(), "https://h/a");

    // The second member is a fragment searched for in the error text, so the wording around it may
    // change without breaking the test.
    struct Bad {
        const char* xml;
        const char* why;
    };
    // Three kinds of refusal: text that is not well-formed (nothing, or an unclosed root),
    // well-formed XML with the wrong root (no Atom namespace, or an entry where a feed belongs),
    // and a document type before an otherwise good feed, whether it declares an entity inline or
    // names an external address.
    for (const Bad& b : {Bad{"", "well-formed"}, Bad{"<feed xmlns='http://www.w3.org/2005/Atom'>", "well-formed"},
                         Bad{"<feed/>", "not an Atom feed"},
                         Bad{"<entry xmlns='http://www.w3.org/2005/Atom'/>", "not an Atom feed"},
                         Bad{"<!DOCTYPE feed [<!ENTITY x 'y'>]><feed xmlns='http://www.w3.org/2005/Atom'/>", "document type"},
                         Bad{"<!DOCTYPE feed SYSTEM 'http://198.51.100.7/x.dtd'><feed xmlns='http://www.w3.org/2005/Atom'/>",
                             "document type"}}) {
        SCOPED_TRACE(b.xml);
        std::string why;
        EXPECT_FALSE(parseAtomFeed(b.xml, &why));
        EXPECT_NE(why.find(b.why), std::string::npos) << why;
    }
    // One byte past the size bound. The error argument may be left out, as here and in the next
    // line.
    EXPECT_FALSE(parseAtomFeed(std::string(kMaxAtomDocumentBytes + 1, ' ')));
    // The entry parser is as strict about its root as the feed parser: a feed is no entry.
    EXPECT_FALSE(parseAtomEntry("<feed xmlns='http://www.w3.org/2005/Atom'/>"));
}

// Each text is written by one of the entry writers and read back with parseAtomEntry. Comparing
// what was read, not the XML itself, leaves the writers free in how they escape.
TEST(AtomFeedTest, PostedEntriesEscapeTheirTexts) {
    // The summary holds U+0001, which XML 1.0 allows neither raw nor as a character reference. It
    // therefore has to be dropped, not escaped, and "xy" is what comes back.
    const std::string xml = albumEntryXml("<Ombrix & \"co\">", "x\x01y", "public");
    auto e = parseAtomEntry(xml);
    ASSERT_TRUE(e) << xml;
    EXPECT_EQ(e->title, "<Ombrix & \"co\">");
    EXPECT_EQ(e->summary, "xy");
    EXPECT_EQ(e->access, "public");
    ASSERT_TRUE(parseAtomEntry(photoEntryXml("Ombrix")));
    EXPECT_EQ(parseAtomEntry(tagEntryXml("a<b"))->title, "a<b");
}

// Texts that are not UTF-8 (an album name typed in another encoding, a stored setting) still
// give a well-formed entry: each broken sequence becomes one replacement character.
TEST(AtomFeedTest, PostedEntriesStayWellFormedWhenATextIsNotUtf8) {
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text, read;
    };
    // The number of replacements follows from where a sequence stops being possible. E2 82 is a
    // valid beginning that was cut, so it counts as one. After ED only 80 to 9F may follow, so ED,
    // A0 and 80 are broken one by one and give three. C0 can start nothing, so C0 AF gives two. EF
    // BF BF is correctly encoded U+FFFF, which XML excludes, so the whole character becomes one
    // replacement.
    const Case cases[] = {
        {"a Latin-1 letter", "Caf\xE9", "Caf" + r},
        {"a stray continuation byte", "a\x80<b", "a" + r + "<b"},
        {"a cut three-byte character", "\xE2\x82", r},
        {"an encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"a noncharacter XML shuts out", "x\xEF\xBF\xBFy", "x" + r + "y"},
        {"well-formed characters", "\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // The same text goes in as title and as summary, so both fields of the writer are covered;
        // the tag writer is checked separately below.
        auto album = parseAtomEntry(albumEntryXml(c.text, c.text, "public"), &why);
        ASSERT_TRUE(album) << why;
        EXPECT_EQ(album->title, c.read);
        EXPECT_EQ(album->summary, c.read);
        auto tag = parseAtomEntry(tagEntryXml(c.text), &why);
        ASSERT_TRUE(tag) << why;
        EXPECT_EQ(tag->title, c.read);
    }
}

// What a document may cost is counted before it is parsed: markup inside comments, character
// sections and quoted values does not count, and a real album page is well inside the bounds.
TEST(AtomFeedTest, DocumentsPastTheElementOrAttributeBoundsAreRefusedUnparsed) {
    // The root opened here counts as an element too: with 99,999 children the document has exactly
    // 100,000, and one more child is refused.
    const std::string open = "<feed xmlns='http://www.w3.org/2005/Atom'>";
    struct Case {
        const char* name;
        std::string xml;
        const char* why;  // nullptr: read
    };
    // The bounds are tested in pairs, the largest accepted count beside the smallest refused one.
    // In the third case 600 attribute-like pieces stand in places that do not count, and the id
    // element really has two attributes. Its value '=>=' holds a '>' that must not be taken for
    // the end of the tag, and its first value needs double quotes because attributes() writes
    // single ones.
    const Case cases[] = {
        {"100 attributes on one element", open + "<title" + attributes(100) + ">t</title></feed>", nullptr},
        {"101 attributes on one element", open + "<title" + attributes(101) + ">t</title></feed>",
         "more than 100 attributes"},
        {"attributes in a comment, a character section and quoted values",
         open + "<!-- <x" + attributes(200) + "> --><title><![CDATA[<x" + attributes(200) + ">]]></title><id a=\"" +
             attributes(200) + "\" b='=>='>t</id></feed>",
         nullptr},
        {"100,000 elements", open + repeated("<x/>", 99999) + "</feed>", nullptr},
        {"100,001 elements", open + repeated("<x/>", 100000) + "</feed>", "more than 100000 elements"},
        {"2,000 entries on a page", open + repeated("<entry/>", 2000) + "</feed>", nullptr},
        {"2,001 entries on a page", open + repeated("<entry/>", 2001) + "</feed>", "more than 2000 entries"},
        {"a document type after a comment", "<!-- x --><!DOCTYPE feed>" + open + "</feed>", "document type"},
    };
    // A case without a message part must be read; the others must fail with that part in the error
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        auto feed = parseAtomFeed(c.xml, &why);
        if (!c.why) {
            EXPECT_TRUE(feed) << why;
            continue;
        }
        EXPECT_FALSE(feed);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The same addresses are judged by two configurations, one with the default and one with loopback
// allowed, so the table shows exactly what the flag changes.
TEST(AlbumServiceConfigTest, CredentialsTravelOnlyOverTlsOrToAnAllowedLoopback) {
    AlbumServiceConfig strict, loopback;
    loopback.allowInsecureLoopback = true;
    struct Case {
        const char* url;
        bool strict, loopback;
    };
    for (const Case& c : {Case{"https://example.org/x", true, true}, Case{"http://example.org/x", false, false},
                          Case{"http://127.0.0.1:8080/x", false, true}, Case{"http://[::1]:99/", false, true},
                          Case{"http://localhost/x", false, true}, Case{"http://127.0.0.1.example.org/", false, false},
                          Case{"http://127.0.0.1@example.org/", false, false}, Case{"ftp://127.0.0.1/", false, false},
                          Case{"http://127.0.0.1:99999/", false, false}, Case{"not a url", false, false}}) {
        SCOPED_TRACE(c.url);
        // The flag widens what is accepted for plain http on a loopback host and leaves the other
        // rows of the table as they were.
        EXPECT_EQ(isCredentialSafeAddress(c.url, strict), c.strict);
        EXPECT_EQ(isCredentialSafeAddress(c.url, loopback), c.loopback);
    }
}

TEST(AlbumServiceConfigTest, SettingsFileOverridesDefaultsAndRejectsWrongKinds) {
    AlbumServiceConfig c;
    EXPECT_EQ(c.userAgent, "Kelvrin-iPhone Trevo Pro-1.0");
    EXPECT_FALSE(c.allowInsecureLoopback);
    ASSERT_TRUE(parseAlbumServiceConfig(R"({"defaultAccountDomain": "example.org", "allowInsecureLoopback": true})", &c));
    EXPECT_EQ(c.defaultAccountDomain, "example.org");
    EXPECT_TRUE(c.allowInsecureLoopback);
    // A fresh object, so that the value true parsed into c cannot hide what a failed parse leaves
    // behind.
    AlbumServiceConfig d;
    std::string error;
    EXPECT_FALSE(parseAlbumServiceConfig(R"({"allowInsecureLoopback": "yes"})", &d, &error));
    // A value of the wrong kind makes the parse fail and leaves the field at its default: the
    // string "yes" is not taken as true.
    EXPECT_FALSE(d.allowInsecureLoopback);
    // Settings that are not complete JSON are refused as well.
    EXPECT_FALSE(parseAlbumServiceConfig("[1, 2", &d, &error));
    // The shipped settings keep TLS only.
    EXPECT_FALSE(loadAlbumServiceConfig().allowInsecureLoopback);
}

TEST(PhotoAlbumServiceTest, FeedAddressesEncodeTheUserId) {
    AlbumServiceConfig c;
    // The base ends in a slash here and has none in the PagedService fixture. Both must give one
    // slash before "user", or the fixture's routes would not match.
    c.feedBaseUrl = "https://albums.example/feed/";
    CPhotoAlbumService s(c);
    EXPECT_EQ(s.photoFeedURLForUserID("anna@gmail.com"), "https://albums.example/feed/user/anna@gmail.com");
    EXPECT_EQ(s.photoFeedURLForUserID("anna", "Ombrix"), "https://albums.example/feed/user/anna/album/Ombrix");
    // The user id has to stay one path segment. An unencoded slash would add segments, and '?' or
    // '#' would start a query or a fragment. The '@' of a mail address may stand in a path and is
    // left as it is.
    EXPECT_EQ(s.photoFeedURLForUserID("a/../b?c#d e"), "https://albums.example/feed/user/a%2F..%2Fb%3Fc%23d%20e");
    // Dots are ordinary characters to percent-encoding, so this id would pass through unchanged
    // and, as a whole segment, mean "one level up". It is therefore encoded here, while the dots
    // in the line above stay plain inside a longer segment.
    EXPECT_EQ(s.photoFeedURLForUserID(".."), "https://albums.example/feed/user/%2E%2E");
}

namespace {

// Runs the client against a loopback server. Route handlers run on the server's threads while the
// client's callbacks run on the main loop, hence the atomic counter and flags. The plain string
// ifModifiedSince is read by the tests after fetch() has returned, when its request has been
// answered.
class PagedService : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        auto& srv = *server.server;
        // Answers go out at once, as a real server's do: otherwise the loopback's delayed
        // acknowledgements add some 25 ms to every page, which the times below would show as
        // the client's (a hundred tiny pages took 2.6 s instead of 0.02 s).
        srv.set_tcp_nodelay(true);
        // The first page of a two-page listing. The link is built when a request arrives, so
        // server.base() is asked after the server has started, although the route is registered
        // before.
        srv.Get("/feed/user/u", [this](const httplib::Request& q, httplib::Response& r) {
            ++hits;
            ifModifiedSince = q.get_header_value("If-Modified-Since");
            // The handler does not compare dates: a request that carries one is told that nothing
            // has changed. It has been counted in hits by then.
            if (!ifModifiedSince.empty()) {
                r.status = 304;
                return;
            }
            r.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
            r.set_content("<feed xmlns='http://www.w3.org/2005/Atom'><title>p1</title>"
                          "<link rel='next' href='" + server.base() + "/feed/user/u/2'/><entry><title>A</title></entry></feed>",
                          "application/atom+xml");
        });
        // This page sends no Last-Modified header; the date the tests look for comes from the
        // first page.
        srv.Get("/feed/user/u/2", [this](const httplib::Request&, httplib::Response& r) {
            ++hits;
            // A page that names itself again ends the walk.
            r.set_content("<feed xmlns='http://www.w3.org/2005/Atom'><title>p2</title>"
                          "<link rel='next' href='" + server.base() + "/feed/user/u/2'/><entry><title>B</title></entry></feed>",
                          "application/atom+xml");
        });
        // Pages that lead back: the first names the second, the second the first.
        srv.Get(R"(/feed/user/loop(/2)?)", [this](const httplib::Request& q, httplib::Response& r) {
            ++hits;
            // The optional group is empty for /feed/user/loop and "/2" for /feed/user/loop/2, so
            // one handler serves both pages and links each to the other.
            const bool second = q.matches[1].length() > 0;
            r.set_content(std::string("<feed xmlns='http://www.w3.org/2005/Atom'><title>loop</title><link rel='next' href='") +
                              server.base() + (second ? "/feed/user/loop" : "/feed/user/loop/2") +
                              "'/><entry><title>" + (second ? "B" : "A") + "</title></entry></feed>",
                          "application/atom+xml");
        });
        // Answers that never end: as fast as the client takes them, or a byte now and then.
        srv.Get("/feed/user/endless", [this](const httplib::Request&, httplib::Response& r) {
            // The answer begins as a genuine feed followed by blanks, so the client has no reason
            // to refuse it early by its content. The flag is set by the fake server once the
            // transfer has ended.
            server.endless(r, "application/atom+xml", "<feed xmlns='http://www.w3.org/2005/Atom'>" + std::string(65536, ' '),
                           endlessGone);
        });
        srv.Get("/feed/user/trickle", [this](const httplib::Request&, httplib::Response& r) {
            server.trickle(r, "application/atom+xml", ' ', &trickleGone);
        });
        // The routes above are in place before the first connection can arrive. Several tests add
        // more routes later, before they send their own first request.
        server.start();
        config.feedBaseUrl = server.base() + "/feed";
        config.loginUrl = server.base() + "/login";
        // The test server speaks plain http, which isCredentialSafeAddress() refuses by default.
        // The tests that log in depend on this flag.
        config.allowInsecureLoopback = true;
    }
    // Makes the asynchronous call read like a blocking one: it starts the request, then runs the
    // main loop until the callback has come. If none comes within the limit, the expectation fails
    // and the result is null. The caller's error is written when the service reports one and is
    // otherwise left untouched.
    std::shared_ptr<const AtomFeed> fetch(CPhotoAlbumService& s, std::string url, AlbumServiceError* error = nullptr) {
        bool done = false;
        std::shared_ptr<const AtomFeed> out;
        s.fetchFeedWithURL(url, [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed> f, const AlbumServiceError* e) {
            out = f;
            // Copied inside the callback, so the test does not depend on how long the service
            // keeps the error object.
            if (e && error) *error = *e;
            done = true;
        });
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 20));
        return out;
    }
    // A failing listing whose error body is each case's in turn: the text shown for it.
    struct ErrorText {
        std::string name, body, shown;
    };
    // One route serves the whole table. The handler reads the case at index next, and since
    // fetch() waits for the answer, the index moves between requests and not during one.
    void expectErrorTexts(const std::vector<ErrorText>& cases) {
        std::size_t next = 0;
        server.server->Get("/feed/user/failing", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(cases[next].body, "text/plain");
        });
        CPhotoAlbumService s(config);
        // Reuses the variable the handler captured by reference; a separate loop counter would
        // leave the handler answering with the first body.
        for (next = 0; next < cases.size(); ++next) {
            SCOPED_TRACE(cases[next].name);
            AlbumServiceError error;
            EXPECT_FALSE(fetch(s, s.photoFeedURLForUserID("failing"), &error));
            EXPECT_EQ(error.code, 500);
            EXPECT_EQ(error.localizedDescription, cases[next].shown);
            // The bound counts bytes, not characters, so a text of two-byte characters holds at
            // most 100 of them.
            EXPECT_LE(error.localizedDescription.size(), 200u);
        }
    }
    testnet::LoopbackServer server;
    AlbumServiceConfig config;
    std::atomic<int> hits{0};
    std::atomic<bool> endlessGone{false}, trickleGone{false};
    std::string ifModifiedSince;
};

}  // namespace

// With both options on, the two pages are fetched in one call and handed over as a single feed:
// the title of the first page, then entries A and B in page order.
TEST_F(PagedService, FollowsNextLinksAndReusesDatedFeeds) {
    CPhotoAlbumService s(config);
    s.setServiceShouldFollowNextLinks(true);
    s.setShouldCacheDatedData(true);
    auto feed = fetch(s, s.photoFeedURLForUserID("u"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title, "p1");
    ASSERT_EQ(feed->entries.size(), 2u);
    EXPECT_EQ(feed->entries[1].title, "B");
    // The joined feed carries no next link any more, so a caller cannot mistake it for a first
    // page and walk the listing again.
    EXPECT_EQ(feed->nextLink(), "");
    EXPECT_EQ(hits.load(), 2);

    // Asked again: only for changes; the unchanged feed comes from the cache.
    auto again = fetch(s, s.photoFeedURLForUserID("u"));
    ASSERT_TRUE(again);
    // The server's date has to be sent back exactly as it was received, not reformatted.
    EXPECT_EQ(ifModifiedSince, "Tue, 15 Nov 1994 12:45:26 GMT");
    // The 304 answer has no body, so these two entries can come from nowhere but the cache, and
    // they include the one from the second page.
    EXPECT_EQ(again->entries.size(), 2u);
    s.clearLastModifiedDates();
    EXPECT_EQ(s.datedFeedCount(), 0u);
    fetch(s, s.photoFeedURLForUserID("u"));
    // With the dates forgotten, the request goes out without the header and the server answers in
    // full again.
    EXPECT_EQ(ifModifiedSince, "");
}

TEST_F(PagedService, RefusesAddressesOutsideTheServiceAndCancelledTicketsStayQuiet) {
    CPhotoAlbumService s(config);
    AlbumServiceError error;
    // The refusal arrives through the normal callback, which is why fetch() can wait for it like
    // for any other result.
    EXPECT_FALSE(fetch(s, "http://198.51.100.7/feed/user/u", &error));
    EXPECT_EQ(error.code, kAlbumErrorForeignAddress);
    EXPECT_EQ(hits.load(), 0);

    bool called = false;
    auto ticket = s.fetchFeedWithURL(s.photoFeedURLForUserID("u"),
                                     [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed>, const AlbumServiceError*) {
                                         called = true;
                                     });
    // Cancelled before the main loop has had a turn, so no callback can have been delivered yet.
    ticket->cancelTicket();
    // The condition can never hold, so this simply runs the loop for the given time and gives a
    // late answer the chance to show itself.
    plat::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(called);
}

TEST_F(PagedService, ErrorTextsAreBoundedAndValidUtf8) {
    const std::string e = "\xC3\xA9", r = "\xEF\xBF\xBD";  // é and the replacement character
    // The 200-byte bound applies to the repaired text and falls between characters. 100 two-byte
    // characters fill it exactly. With a leading "a", 99 of them make 199 bytes and one more would
    // make 201. 100 broken bytes would fit as they came, but grow to three bytes each, so 66
    // replacements (198 bytes) remain.
    expectErrorTexts({
        {"a stray lead byte", "Bad \xC3 byte", "Bad " + r + " byte"},
        {"a cut three-byte character", "\xE2\x82 x", r + " x"},
        {"an encoded surrogate", "\xED\xA0\x80!", r + r + r + "!"},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"a four-byte character", "\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
        {"two-byte characters past the bound", repeated(e, 150), repeated(e, 100)},
        {"a character across the bound", "a" + repeated(e, 150), "a" + repeated(e, 99)},
        {"replacements past the bound", repeated("\xFF", 100), repeated(r, 66)},
    });
}

TEST_F(PagedService, TheHostileErrorBodyIsCutBeforeItsControlCharacter) {
    const std::string hostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/album_error_body.txt";
    std::ifstream in{hostile, std::ios::binary};
    // Without the shared data file the test is reported as skipped, not as failed.
    if (!in) GTEST_SKIP() << "no hostile file at " << hostile;
    // 199 letters, a control character, then more: the space it becomes would reach 201 bytes
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    expectErrorTexts({{"album_error_body.txt", body, body.substr(0, 199)}});
}

// The second page names the first, which has already been read, so the walk stops after two
// requests with an error. A page that names itself, as in the listing of user "u", ends the walk
// with a normal result instead.
TEST_F(PagedService, PagesThatLeadBackEndInAnErrorWithoutFetchingAgain) {
    CPhotoAlbumService s(config);
    s.setServiceShouldFollowNextLinks(true);
    AlbumServiceError error;
    EXPECT_FALSE(fetch(s, s.photoFeedURLForUserID("loop"), &error));
    EXPECT_EQ(error.code, kAlbumErrorBadAnswer);
    EXPECT_NE(error.localizedDescription.find("earlier page"), std::string::npos) << error.localizedDescription;
    EXPECT_EQ(hits.load(), 2);
}

// An answer that never ends is cut off at the document bound or at the deadline: a clear
// failure, and the transfer itself ends.
TEST_F(PagedService, EndlessAndTricklingAnswersFailAndEndTheirTransfer) {
    struct Case {
        const char* name;
        const char* user;
        double deadline;
        int code;
        const char* messagePart;
        std::atomic<bool>* serverSawTheEnd;
    };
    // Each case is set up so that one limit acts first. The endless answer has a long deadline and
    // must hit the size bound, while the trickling one stays tiny and must run into its short
    // deadline.
    const Case cases[] = {
        {"endless", "endless", 60, kAlbumErrorBadAnswer, "too large", &endlessGone},
        {"trickling", "trickle", 0.4, plat::kHttpErrorTimedOut, "", &trickleGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the service is constructed, because the service receives its configuration
        // there.
        config.requestDeadlineSeconds = c.deadline;
        CPhotoAlbumService s(config);
        AlbumServiceError error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(fetch(s, s.photoFeedURLForUserID(c.user), &error));
        // Measured on the real clock. For the endless case this lies far below its deadline of 60,
        // so passing shows that the size bound ended it and not the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(error.code, c.code);
        EXPECT_NE(error.localizedDescription.find(c.messagePart), std::string::npos) << error.localizedDescription;
        // The error alone would not show that the transfer has stopped. The server's flag does,
        // and it may be set a little after the callback, so the loop runs on for it.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return c.serverSawTheEnd->load(); }, 10));
    }
}

namespace {

// An album entry as the service writes one: some twenty elements, a few attributes each.
std::string albumEntry(std::size_t i) {
    const std::string n = std::to_string(i);
    // The gphoto prefix is not declared here, so an entry has to be placed inside a feed that
    // declares it, as feedOpen below does.
    return "<entry><id>album-" + n + "</id><published>2011-01-01T00:00:00.000Z</published>"
           "<updated>2011-01-01T00:00:00.000Z</updated>"
           "<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/photos/2007#album'/>"
           "<title type='text'>Album " + n + "</title><summary type='text'>Holidays " + n + "</summary>"
           "<rights type='text'>public</rights><link rel='http://schemas.google.com/g/2005#feed' "
           "type='application/atom+xml' href='https://h/feed/" + n + "'/><link rel='alternate' type='text/html' "
           "href='https://h/web/" + n + "'/><author><name>Anna</name><uri>https://h/anna</uri></author>"
           "<gphoto:id>" + n + "</gphoto:id><gphoto:name>Album" + n + "</gphoto:name><gphoto:access>public</gphoto:access>"
           "<gphoto:numphotos>12</gphoto:numphotos><gphoto:user>anna</gphoto:user><gphoto:nickname>Anna</gphoto:nickname>"
           "</entry>";
}

}  // namespace

// Hostile answers end, each within bounded time and memory, in a clear error or a result, and
// a refused listing leaves the cache of dated feeds as it was. The times are shown, not judged;
// the deadline only turns a hang into a failure.
TEST_F(PagedService, HostileAnswersEndInAnErrorOrAResultInBoundedTime) {
    const std::string feedOpen = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007'>";
    // Links page n to page n + 1, without a last one. A body that leaves the link out ends its
    // listing.
    auto next = [this](int page) { return "<link rel='next' href='" + server.base() + "/feed/user/h/" + std::to_string(page + 1) + "'/>"; };
    // As the generator of hostile answers makes it (649 KB).
    const std::string manyAttributes = "<feed xmlns='http://www.w3.org/2005/Atom'><title" + attributes(60000) + ">t</title></feed>";
    // 1,000,000 entries of eight bytes: small in bytes, but far past the 2,000 entries a page may
    // hold.
    const std::string tinyEntries = feedOpen + repeated("<entry/>", 1000000) + "</feed>";
    // Built once and shared by all pages, so that the printed time is not spent on making the same
    // 2,000 entries again for each request.
    const std::string pageOfAlbums = repeated(albumEntry(1), 2000);
    // Leaves 400 bytes below 8 MiB for the feed tag, the next link and the tags around the text,
    // so the whole page stays just under 8 MiB.
    const std::string bigText(std::size_t(8 << 20) - 400, 'x');
    struct Case {
        const char* name;
        std::function<std::string(int page)> body;
        int status = 200;
        const char* type = "application/atom+xml";
        std::string loginAnswer;  // empty: no login
        const char* messagePart = nullptr;  // nullptr: the listing succeeds
        std::size_t entries = 0;
    };
    // The endless listings differ in which total they exhaust first. With 2,000 albums a page, ten
    // pages make 20,000 entries and the eleventh is too many, long before 100 pages or 64 MB.
    // Pages of almost 8 MiB hold one entry each, so size runs out first. Pages with one tiny entry
    // leave the page count as the limit that ends them.
    std::vector<Case> cases = {
        {"a real account: 5,000 albums on three pages",
         [&](int page) {
             // Pages 0 and 1 link onward and hold 2,000 albums; page 2 has no link and holds
             // 1,000, which gives 5,000 in three requests.
             std::string xml = feedOpen + (page < 2 ? next(page) : "");
             for (std::size_t i = 0; i < (page < 2 ? 2000u : 1000u); ++i) xml += albumEntry(page * 2000 + i);
             return xml + "</feed>";
         },
         200, "application/atom+xml", "", nullptr, 5000},
        {"a million tiny entries on one page (8 MB)", [&](int) { return tinyEntries; }, 200, "application/atom+xml", "",
         "could not be read"},
        {"2,000 entries a page without end", [&](int page) { return feedOpen + next(page) + pageOfAlbums + "</feed>"; },
         200, "application/atom+xml", "", "more than 20000 entries"},
        {"pages of 8 MB without end",
         [&](int page) { return feedOpen + next(page) + "<entry><title>" + bigText + "</title></entry></feed>"; }, 200,
         "application/atom+xml", "", "larger than 64 MB"},
        {"tiny pages without end", [&](int page) { return feedOpen + next(page) + "<entry/></feed>"; }, 200,
         "application/atom+xml", "", "more than 100 pages"},
        {"60,000 attributes on one element of a feed", [&](int) { return manyAttributes; }, 200,
         "application/atom+xml", "", "could not be read"},
        {"60,000 attributes on one element of an error answer", [&](int) { return manyAttributes; }, 500,
         "application/vnd.google.gdata.error+xml", "", "answered with status 500"},
        {"101 attributes around the reason of an error answer",
         [&](int) { return "<errors><error" + attributes(101) + "><internalReason>Unread</internalReason></error></errors>"; },
         500, "application/vnd.google.gdata.error+xml", "", "answered with status 500"},
    };
    const std::string crToken = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/album_login_answer_cr_in_token.txt";
    bool fixtureMissing = true;
    // The case is added before the loop below takes references into the vector, which growing it
    // would invalidate.
    if (std::ifstream in{crToken, std::ios::binary}) {
        fixtureMissing = false;
        cases.push_back({"a carriage return inside the login token", [&](int) { return feedOpen + "</feed>"; }, 200,
                         "application/atom+xml", std::string{std::istreambuf_iterator<char>(in), {}},
                         "login answer could not be read"});
    }
    // Read by both handlers and advanced by the loop, which waits for a case to finish before it
    // moves on.
    std::size_t current = 0;
    std::atomic<int> logins{0};
    std::string authorization;
    server.server->Get(R"(/feed/user/h/(\d+))", [&](const httplib::Request& q, httplib::Response& r) {
        authorization = q.get_header_value("Authorization");
        r.status = cases[current].status;
        // Refused answers are dated as well, so an empty cache after them is due to the refusal
        // and not to a missing date.
        r.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
        r.set_content(cases[current].body(std::stoi(q.matches[1])), cases[current].type);
    });
    server.server->Post("/login", [&](const httplib::Request&, httplib::Response& r) {
        ++logins;
        r.set_content(cases[current].loginAnswer, "text/plain");
    });

    for (current = 0; current < cases.size(); ++current) {
        const Case& c = cases[current];
        SCOPED_TRACE(c.name);
        // A new service for each case, so that cached feeds, their count and a login token cannot
        // carry over from the case before.
        CPhotoAlbumService s(config);
        s.setServiceShouldFollowNextLinks(true);
        s.setShouldCacheDatedData(true);
        if (!c.loginAnswer.empty()) s.setUserCredentials("anna", "pw");
        logins = 0;
        bool done = false;
        std::shared_ptr<const AtomFeed> feed;
        AlbumServiceError error;
        const auto start = std::chrono::steady_clock::now();
        // Page 0 is asked for directly because the route takes the page number from the last path
        // segment.
        s.fetchFeedWithURL(server.base() + "/feed/user/h/0",
                           [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed> f, const AlbumServiceError* e) {
                               feed = f;
                               if (e) error = *e;
                               done = true;
                           });
        // Stops the test when no callback came, since the checks below would then read results
        // that were not set.
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 30));
        std::cout << "[ time     ] " << c.name << ": "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
        if (!c.messagePart) {
            ASSERT_TRUE(feed) << error.localizedDescription;
            EXPECT_EQ(feed->entries.size(), c.entries);
            // The successful listing has three dated pages, and each is counted on its own
            // although the caller received one joined feed.
            EXPECT_EQ(s.datedFeedCount(), 3u);
            continue;
        }
        EXPECT_FALSE(feed);
        // For the error answers with too many attributes the expected text is the plain status
        // message: their body is over the parser's bound, so the reason inside it is not shown.
        EXPECT_NE(error.localizedDescription.find(c.messagePart), std::string::npos) << error.localizedDescription;
        // Holds even where earlier pages of the same listing had arrived complete before a later
        // one broke a bound.
        EXPECT_EQ(s.datedFeedCount(), 0u);
        if (!c.loginAnswer.empty()) {
            // No token was kept: the next request logs in again instead of failing for good.
            EXPECT_EQ(logins.load(), 1);
            // The second request goes through the same service, as a new one would log in again in
            // any case and prove nothing about the token.
            done = false;
            s.fetchFeedWithURL(server.base() + "/feed/user/h/0",
                               [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed>, const AlbumServiceError* e) {
                                   if (e) error = *e;
                                   done = true;
                               });
            ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 30));
            EXPECT_EQ(logins.load(), 2);
            EXPECT_NE(error.localizedDescription.find("login answer could not be read"), std::string::npos);
        }
    }
    // Checked at the end, so a missing file costs one case and the others have already run.
    if (fixtureMissing) GTEST_SKIP() << "the login token case needs " << crToken;
}

// One deadline holds for all of a listing's pages, and one for a photo's login and post
// together: a server that answers each request just in time cannot keep a step going, and the
// error names the step that ran out of time.
TEST_F(PagedService, OneDeadlineHoldsForAWholeListingAndAWholeUpload) {
    // A page takes 0.3 s and the whole listing may take 1 s. Three pages are through after 0.9 s
    // and the fourth would end at 1.2 s, so the deadline falls in the middle of it. If the time
    // began anew with each page, this listing would not end by time.
    server.server->Get(R"(/feed/user/slow/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
        server.hold(0.3);
        r.set_content("<feed xmlns='http://www.w3.org/2005/Atom'><link rel='next' href='" + server.base() + "/feed/user/slow/" +
                          std::to_string(std::stoi(q.matches[1]) + 1) + "'/><entry/></feed>",
                      "application/atom+xml");
    });
    server.server->Post("/login", [this](const httplib::Request&, httplib::Response& r) {
        server.hold(0.6);
        r.set_content("Auth=tok\n", "text/plain");
    });
    // Login and post take 0.6 s each: either fits into one second, together they need 1.2 s. The
    // time runs out during the post, which is the step the message names.
    server.server->Post("/feed/user/slow/photos", [this](const httplib::Request&, httplib::Response& r) {
        server.hold(0.6);
        r.status = 201;
        r.set_content("<entry xmlns='http://www.w3.org/2005/Atom'><title>Ombrix</title></entry>", "application/atom+xml");
    });
    config.requestDeadlineSeconds = 1;
    struct Case {
        const char* name;
        bool upload;
        const char* message;
    };
    for (const Case& c : {Case{"a listing of pages that each come in time", false, "Fetching the album feed timed out."},
                          Case{"a login and a photo post that each come in time", true, "Uploading the photo timed out."}}) {
        SCOPED_TRACE(c.name);
        CPhotoAlbumService s(config);
        s.setServiceShouldFollowNextLinks(true);
        bool done = false, succeeded = false;
        AlbumServiceError error;
        // The two requests report different result types; both callbacks reduce theirs to "was
        // there one" so that the checks below serve both.
        auto note = [&](bool ok, const AlbumServiceError* e) {
            succeeded = ok;
            if (e) error = *e;
            done = true;
        };
        if (c.upload) {
            s.setUserCredentials("anna", "pw");
            // The photo bytes make this an upload. In the redirect test the same call with empty
            // bytes is reported as posting an entry.
            s.fetchEntryByInsertingEntry({photoEntryXml("Ombrix"), "photo bytes", "image/jpeg", ""},
                                         server.base() + "/feed/user/slow/photos",
                                         [&](const AlbumTicketPtr&, std::shared_ptr<const AtomEntry> e,
                                             const AlbumServiceError* err) { note(bool(e), err); });
        } else {
            s.fetchFeedWithURL(server.base() + "/feed/user/slow/0",
                               [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed> f, const AlbumServiceError* err) {
                                   note(bool(f), err);
                               });
        }
        // The service's end cancels what still runs.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 10));
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(error.code, plat::kHttpErrorTimedOut);
        EXPECT_EQ(error.localizedDescription, c.message);
    }
}

// A redirect is not followed (it could carry the login away), and what its body says is not
// shown: the user reads which step failed and the status.
TEST_F(PagedService, ARedirectIsToldInOurOwnWordsWithTheStepAndTheStatus) {
    // The flags choose the request: login adds credentials, post sends an entry instead of
    // fetching the feed, and photo gives that entry bytes and so matters for a post alone.
    struct Case {
        const char* name;
        int status;
        bool login, post, photo;
        const char* message;
    };
    const Case cases[] = {
        {"a feed", 302, false, false, false,
         "Fetching the album feed failed: the album service answered with a redirect (status 302)."},
        {"a new entry", 307, false, true, false,
         "Posting the new entry failed: the album service answered with a redirect (status 307)."},
        {"a photo", 301, false, true, true,
         "Uploading the photo failed: the album service answered with a redirect (status 301)."},
        {"the login", 303, true, false, false, "Logging in failed: the album service answered with a redirect (status 303)."},
    };
    const Case* current = nullptr;
    // One handler stands behind all three routes and takes its status from the current case. Which
    // step met the redirect can therefore be told from the client's message, not from the server's
    // answer.
    auto moved = [&](const httplib::Request&, httplib::Response& r) {
        r.status = current->status;
        r.set_header("Location", "http://198.51.100.7/elsewhere");
        r.set_content("The document has moved <a href='http://198.51.100.7/elsewhere'>here</a>.", "text/plain");
    };
    server.server->Get("/feed/user/moved", moved);
    server.server->Post("/feed/user/moved", moved);
    server.server->Post("/login", moved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        CPhotoAlbumService s(config);
        // With credentials set, the login comes before the feed request and meets the redirect
        // first, so the message has to name the login although a feed was asked for.
        if (c.login) s.setUserCredentials("anna", "pw");
        bool done = false;
        AlbumServiceError error;
        auto note = [&](const AlbumServiceError* e) {
            if (e) error = *e;
            done = true;
        };
        const std::string url = s.photoFeedURLForUserID("moved");
        if (c.post)
            s.fetchEntryByInsertingEntry({photoEntryXml("Ombrix"), c.photo ? "photo bytes" : "", "image/jpeg", ""}, url,
                                         [&](const AlbumTicketPtr&, std::shared_ptr<const AtomEntry>,
                                             const AlbumServiceError* e) { note(e); });
        else
            s.fetchFeedWithURL(url, [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed>, const AlbumServiceError* e) {
                note(e);
            });
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 10));
        // The code is the HTTP status itself, so callers can tell a redirect from the client's own
        // error codes.
        EXPECT_EQ(error.code, c.status);
        // Compared as a whole, so neither the new location nor a piece of the server's text can
        // slip into what the user reads.
        EXPECT_EQ(error.localizedDescription, c.message);
    }
}
