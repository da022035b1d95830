// The album service client on its own: Atom documents, addresses and where credentials may go,
// paged feeds and the cache of dated feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "FakeAlbumService.h"
#include "platform/base/RunLoop.h"
#include "sharing/album/AlbumServiceConfig.h"
#include "sharing/album/AtomFeed.h"
#include "sharing/album/PhotoAlbumService.h"

using namespace album;

// Links are looked up by their rel value and entries keep their own title, access and links. A
// refused document gives a null result with the reason in the error text, so the second half
// checks both the refusal and which reason was named.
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
    // The link ending in #feed sits inside the entry, so the feed must report none of its own; a
    // missing link reads as an empty string.
    EXPECT_EQ(f->feedLink(), "");
    ASSERT_EQ(f->entries.size(), 1u);
    EXPECT_EQ(f->entries[0].title, "A & B");
    EXPECT_EQ(f->entries[0].access, "public");
    EXPECT_EQ(f->entries[0].feedLink(), "https://h/a");

    struct Bad {
        const char* xml;
        const char* why;
    };
    // The rows go from broken XML to XML that parses but is no feed. A feed element without the
    // Atom namespace is refused, and so is an entry as the root. A document type is refused by
    // itself, whether it declares an entity inline or names an outside file, even though the feed
    // after it is valid.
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
    // One byte past the bound. No error pointer is passed here, so the reason is optional for
    // callers.
    EXPECT_FALSE(parseAtomFeed(std::string(kMaxAtomDocumentBytes + 1, ' ')));
    // The two parsers do not stand in for each other: a valid feed root is no entry, just as an
    // entry root was no feed above.
    EXPECT_FALSE(parseAtomEntry("<feed xmlns='http://www.w3.org/2005/Atom'/>"));
}

// Checks the entry builders by reading their output back with the parser, so markup characters
// must be escaped on the way out and restored on the way in.
TEST(AtomFeedTest, PostedEntriesEscapeTheirTexts) {
    // The control byte 0x01 cannot appear in XML 1.0 even when escaped, so the builder has to drop
    // it, and the summary comes back as xy. The hex escape ends at y only because y is no hex
    // digit; a letter from a to f there would change the byte.
    const std::string xml = albumEntryXml("<Ombrix & \"co\">", "x\x01y", "public");
    auto e = parseAtomEntry(xml);
    ASSERT_TRUE(e) << xml;
    EXPECT_EQ(e->title, "<Ombrix & \"co\">");
    EXPECT_EQ(e->summary, "xy");
    EXPECT_EQ(e->access, "public");
    ASSERT_TRUE(parseAtomEntry(photoEntryXml("Ombrix")));
    EXPECT_EQ(parseAtomEntry(tagEntryXml("a<b"))->title, "a<b");
}

TEST(AlbumServiceConfigTest, CredentialsTravelOnlyOverTlsOrToAnAllowedLoopback) {
    // The strict settings are the defaults, which refuse plain HTTP everywhere; the second set
    // differs in this one flag.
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
        EXPECT_EQ(isCredentialSafeAddress(c.url, strict), c.strict);
        EXPECT_EQ(isCredentialSafeAddress(c.url, loopback), c.loopback);
    }
}

// Keys that are present replace the defaults. A value of the wrong kind or broken JSON makes the
// parse return false.
TEST(AlbumServiceConfigTest, SettingsFileOverridesDefaultsAndRejectsWrongKinds) {
    AlbumServiceConfig c;
    EXPECT_EQ(c.userAgent, "Kelvrin-iPhone Trevo Pro-1.0");
    EXPECT_FALSE(c.allowInsecureLoopback);
    ASSERT_TRUE(parseAlbumServiceConfig(R"({"defaultAccountDomain": "example.org", "allowInsecureLoopback": true})", &c));
    EXPECT_EQ(c.defaultAccountDomain, "example.org");
    EXPECT_TRUE(c.allowInsecureLoopback);
    // A fresh object, so that the flag set by the file above cannot hide what the refused one
    // does. The string "yes" is not taken as true, and the flag keeps its default of false.
    AlbumServiceConfig d;
    std::string error;
    EXPECT_FALSE(parseAlbumServiceConfig(R"({"allowInsecureLoopback": "yes"})", &d, &error));
    EXPECT_FALSE(d.allowInsecureLoopback);
    EXPECT_FALSE(parseAlbumServiceConfig("[1, 2", &d, &error));
    // The shipped settings keep TLS only.
    EXPECT_FALSE(loadAlbumServiceConfig().allowInsecureLoopback);
}

TEST(PhotoAlbumServiceTest, FeedAddressesEncodeTheUserId) {
    AlbumServiceConfig c;
    // The base ends in a slash on purpose: the addresses below must still have a single slash
    // before user.
    c.feedBaseUrl = "https://albums.example/feed/";
    CPhotoAlbumService s(c);
    EXPECT_EQ(s.photoFeedURLForUserID("anna@gmail.com"), "https://albums.example/feed/user/anna@gmail.com");
    EXPECT_EQ(s.photoFeedURLForUserID("anna", "Ombrix"), "https://albums.example/feed/user/anna/album/Ombrix");
    // The slash, question mark, hash and space would otherwise end the segment or start a query or
    // fragment. Once the slashes are %2F, the two dots in the middle are no longer a path segment
    // of their own and can stay as they are.
    EXPECT_EQ(s.photoFeedURLForUserID("a/../b?c#d e"), "https://albums.example/feed/user/a%2F..%2Fb%3Fc%23d%20e");
    // An ID made only of dots would be a whole segment meaning one level up, so here the dots
    // themselves are encoded.
    EXPECT_EQ(s.photoFeedURLForUserID(".."), "https://albums.example/feed/user/%2E%2E");
}

namespace {

// Runs the client against a real HTTP server on loopback. The handlers run on the server's threads
// while the test drives the main run loop, which is why the counters and flags are atomic. Each
// handler for a finite feed counts its request in hits, so a test can tell a page that was fetched
// from one that was refused or reused.
class PagedService : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        auto& srv = *server.server;
        srv.Get("/feed/user/u", [this](const httplib::Request& q, httplib::Response& r) {
            ++hits;
            // Overwritten by each request for the first page and empty when the header is absent,
            // so a test can also see that a later request was unconditional.
            ifModifiedSince = q.get_header_value("If-Modified-Since");
            // Any date at all gets the 304, without comparing it. That answer has no body, so
            // whatever feed the client then delivers must come from what it kept.
            if (!ifModifiedSince.empty()) {
                r.status = 304;
                return;
            }
            // This header is what makes the feed a dated one; the client must send the same text
            // back when it asks again.
            r.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
            r.set_content("<feed xmlns='http://www.w3.org/2005/Atom'><title>p1</title>"
                          "<link rel='next' href='" + server.base() + "/feed/user/u/2'/><entry><title>A</title></entry></feed>",
                          "application/atom+xml");
        });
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
            const bool second = q.matches[1].length() > 0;
            r.set_content(std::string("<feed xmlns='http://www.w3.org/2005/Atom'><title>loop</title><link rel='next' href='") +
                              server.base() + (second ? "/feed/user/loop" : "/feed/user/loop/2") +
                              "'/><entry><title>" + (second ? "B" : "A") + "</title></entry></feed>",
                          "application/atom+xml");
        });
        // Answers that never end: as fast as the client takes them, or a byte now and then.
        srv.Get("/feed/user/endless", [this](const httplib::Request&, httplib::Response& r) {
            server.endless(r, "application/atom+xml", "<feed xmlns='http://www.w3.org/2005/Atom'>" + std::string(65536, ' '),
                           endlessGone);
        });
        srv.Get("/feed/user/trickle", [this](const httplib::Request&, httplib::Response& r) {
            server.trickle(r, "application/atom+xml", ' ', &trickleGone);
        });
        server.start();
        // Both addresses point at the local server, which also defines what counts as the
        // service's own address in the tests below.
        config.feedBaseUrl = server.base() + "/feed";
        config.loginUrl = server.base() + "/login";
        // Without this the client's own rule would refuse plain HTTP to a loopback host, as the
        // address table above shows.
        config.allowInsecureLoopback = true;
    }
    // Turns the asynchronous fetch into a blocking one by running the main loop until the callback
    // has come. A failure returns null, and error is written only when the callback brings one, so
    // a caller should pass a fresh object.
    std::shared_ptr<const AtomFeed> fetch(CPhotoAlbumService& s, std::string url, AlbumServiceError* error = nullptr) {
        bool done = false;
        std::shared_ptr<const AtomFeed> out;
        s.fetchFeedWithURL(url, [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed> f, const AlbumServiceError* e) {
            out = f;
            if (e && error) *error = *e;
            done = true;
        });
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, 20));
        return out;
    }
    testnet::LoopbackServer server;
    AlbumServiceConfig config;
    std::atomic<int> hits{0};
    std::atomic<bool> endlessGone{false}, trickleGone{false};
    std::string ifModifiedSince;
};

}  // namespace

TEST_F(PagedService, FollowsNextLinksAndReusesDatedFeeds) {
    CPhotoAlbumService s(config);
    s.setServiceShouldFollowNextLinks(true);
    s.setShouldCacheDatedData(true);
    auto feed = fetch(s, s.photoFeedURLForUserID("u"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title, "p1");
    // Both pages arrive as one feed: the title is that of page one, and the entries follow in page
    // order, A and then B.
    ASSERT_EQ(feed->entries.size(), 2u);
    EXPECT_EQ(feed->entries[1].title, "B");
    // The joined feed has nothing left to follow, so its next link is cleared.
    EXPECT_EQ(feed->nextLink(), "");
    // Page two names itself as the next page; following that link would have made a third request.
    EXPECT_EQ(hits.load(), 2);

    // Asked again: only for changes; the unchanged feed comes from the cache.
    auto again = fetch(s, s.photoFeedURLForUserID("u"));
    ASSERT_TRUE(again);
    EXPECT_EQ(ifModifiedSince, "Tue, 15 Nov 1994 12:45:26 GMT");
    EXPECT_EQ(again->entries.size(), 2u);
    // Clearing the dates drops the kept feeds too. The next request must then carry no date,
    // because a 304 would leave the client with nothing to deliver.
    s.clearLastModifiedDates();
    EXPECT_EQ(s.datedFeedCount(), 0u);
    fetch(s, s.photoFeedURLForUserID("u"));
    EXPECT_EQ(ifModifiedSince, "");
}

TEST_F(PagedService, RefusesAddressesOutsideTheServiceAndCancelledTicketsStayQuiet) {
    CPhotoAlbumService s(config);
    AlbumServiceError error;
    // The refusal comes before anything is sent; the zero hits below confirm that the local server
    // was not asked instead.
    EXPECT_FALSE(fetch(s, "http://198.51.100.7/feed/user/u", &error));
    EXPECT_EQ(error.code, kAlbumErrorForeignAddress);
    EXPECT_EQ(hits.load(), 0);

    bool called = false;
    auto ticket = s.fetchFeedWithURL(s.photoFeedURLForUserID("u"),
                                     [&](const AlbumTicketPtr&, std::shared_ptr<const AtomFeed>, const AlbumServiceError*) {
                                         called = true;
                                     });
    // Cancelled before the main loop runs again, so no callback can have been delivered yet.
    ticket->cancelTicket();
    // The condition is never true, so the loop runs for the whole 0.3 and gives a late answer the
    // time to show up.
    plat::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(called);
}

// The text of a failed answer becomes the error description, repaired to valid UTF-8 and cut to at
// most 200 bytes without splitting a character.
TEST_F(PagedService, ErrorTextsAreBoundedAndValidUtf8) {
    const std::string e = "\xC3\xA9", r = "\xEF\xBF\xBD";  // é and the replacement character
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int k = 0; k < n; ++k) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string body, shown;
    };
    // A cut character whose bytes were valid so far becomes one replacement mark, while the
    // surrogate and the overlong slash give one mark per byte. The bound applies to the repaired
    // text: 100 two-byte characters fill 200 bytes exactly, one letter and 99 of them make 199
    // because another would reach 201, and 66 three-byte marks make 198.
    std::vector<Case> cases = {
        {"a stray lead byte", "Bad \xC3 byte", "Bad " + r + " byte"},
        {"a cut three-byte character", "\xE2\x82 x", r + " x"},
        {"an encoded surrogate", "\xED\xA0\x80!", r + r + r + "!"},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"a four-byte character", "\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
        {"two-byte characters past the bound", times(e, 150), times(e, 100)},
        {"a character across the bound", "a" + times(e, 150), "a" + times(e, 99)},
        {"replacements past the bound", times("\xFF", 100), times(r, 66)},
    };
    const std::string hostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/album_error_body.txt";
    // The case is added only when the shared data file can be opened; otherwise the table above
    // runs alone.
    if (std::ifstream in{hostile, std::ios::binary}) {
        // 199 letters, a control character, then more: the space it becomes would reach 201 bytes
        const std::string body{std::istreambuf_iterator<char>(in), {}};
        cases.push_back({"album_error_body.txt", body, body.substr(0, 199)});
    }
    std::size_t next = 0;
    server.server->Get("/feed/user/failing", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(cases[next].body, "text/plain");
    });
    CPhotoAlbumService s(config);
    // Uses the outer next rather than a loop variable of its own, because the handler reads it to
    // choose the body. It changes only between fetches, when no request is waiting for an answer.
    for (next = 0; next < cases.size(); ++next) {
        SCOPED_TRACE(cases[next].name);
        AlbumServiceError error;
        EXPECT_FALSE(fetch(s, s.photoFeedURLForUserID("failing"), &error));
        // For an HTTP failure the error code is the status itself.
        EXPECT_EQ(error.code, 500);
        EXPECT_EQ(error.localizedDescription, cases[next].shown);
        EXPECT_LE(error.localizedDescription.size(), 200u);
    }
}

// Unlike a page that names itself, which ends the walk with a good feed, a link back to an earlier
// page fails the whole fetch, and the entries already read are not delivered. The walk goes from
// loop to loop/2, and the link back to loop is recognised before a third request is made.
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
    // Each row leaves only one limit that can act in time. The endless answer has a deadline of 60
    // seconds, far beyond the 8 allowed below, so the size bound must stop it. The trickling one
    // sends too little to reach that bound, so its deadline of 0.4 seconds must.
    const Case cases[] = {
        {"endless", "endless", 60, kAlbumErrorBadAnswer, "too large", &endlessGone},
        {"trickling", "trickle", 0.4, plat::kHttpErrorTimedOut, "", &trickleGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the service is built, and each row builds its own, so the deadline belongs to
        // that row.
        config.requestDeadlineSeconds = c.deadline;
        CPhotoAlbumService s(config);
        AlbumServiceError error;
        // Measured on the steady clock, because the main loop's clock is the manual one and does
        // not show how long the test really waited.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(fetch(s, s.photoFeedURLForUserID(c.user), &error));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(error.code, c.code);
        EXPECT_NE(error.localizedDescription.find(c.messagePart), std::string::npos) << error.localizedDescription;
        // The failed callback alone does not prove that the connection was dropped. The server
        // notices that on its own thread and a little later, so the flag is waited for.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return c.serverSawTheEnd->load(); }, 10));
    }
}
