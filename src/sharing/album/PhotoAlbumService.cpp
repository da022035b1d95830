#include "sharing/album/PhotoAlbumService.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <random>
#include <set>

#include "platform/base/Utf8.h"
#include "platform/net/Url.h"

namespace album {
namespace {

constexpr std::size_t kMaxFeedPages = 100;
// A real account holds thousands of albums, not millions: a listing past these bounds is refused
// rather than gathered, and the bytes bound is spent no further than it reaches.
constexpr std::size_t kMaxListingEntries = 20000;
constexpr std::size_t kMaxListingBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxDescriptionBytes = 200;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7f can have as plain char.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Percent-encodes one path segment (the account name comes from the user).
std::string encodePathSegment(std::string_view s) {
    std::string out = plat::percentEncode(s, "@");
    // "." and ".." would name another level of the path.
    if (out == "." || out == "..") {
        std::string dots;
        for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
        return dots;
    }
    return out;
}

// A server's text made safe to show: no control characters, invalid UTF-8 replaced, at most
// kMaxDescriptionBytes, cut between characters.
std::string displayableText(std::string_view raw) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Set while control characters are waiting to be shown as one space. The space is written only
    // before the next visible piece, so "a\r\n\tb" becomes "a b" and leading or trailing control
    // characters leave nothing.
    bool space = false;
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c < 0x20 || c == 0x7f) {
            space = !out.empty();
            ++i;
            continue;
        }
        // A length of 0 is taken as invalid UTF-8; bad then says how many bytes the one
        // replacement character stands for, and has to be at least 1 for the loop to move on.
        std::size_t bad = 0;
        const std::size_t length = plat::utf8SequenceLength(raw.substr(i), &bad);
        const std::string_view piece = length ? raw.substr(i, length) : kReplacement;
        // The piece is counted whole, together with its pending space. With 199 bytes written, a
        // two-byte character would make 201, so the text ends before it rather than in its middle.
        if (out.size() + (space ? 1 : 0) + piece.size() > kMaxDescriptionBytes) break;
        if (space) out += ' ';
        space = false;
        out += piece;
        i += length ? length : bad;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The reason a service error document gives (<errors><error><internalReason>), if any.
std::string reasonFromErrorXml(const std::string& body) {
    if (body.size() > kMaxAtomDocumentBytes || !isXmlWithinParseBounds(body)) return {};
    xmlDoc* doc = xmlReadMemory(body.data(), int(body.size()), "error.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return {};
    std::string reason;
    if (!doc->intSubset && !doc->extSubset) {
        std::vector<const xmlNode*> stack{xmlDocGetRootElement(doc)};
        while (!stack.empty() && reason.empty()) {
            const xmlNode* n = stack.back();
            stack.pop_back();
            for (; n; n = n->next) {
                if (n->type != XML_ELEMENT_NODE) continue;
                if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>("internalReason"))) {
                    xmlChar* c = xmlNodeGetContent(n);
                    reason = c ? reinterpret_cast<const char*>(c) : "";
                    xmlFree(c);
                    break;
                }
                if (n->children) stack.push_back(n->children);
            }
        }
    }
    xmlFreeDoc(doc);
    return reason;
}

std::string describeStatus(const std::string& step, long status, const std::string& contentType,
                           const std::string& body) {
    // Redirects are not followed (they could carry the login away); what the server says with
    // one is not shown, as it is no message for the user.
    if (status >= 300 && status < 400)
        return step + " failed: the album service answered with a redirect (status " + std::to_string(status) + ").";
    std::string reason;
    const std::string type = lower(contentType);
    if (type.find("xml") != std::string::npos) reason = displayableText(reasonFromErrorXml(body));
    else if (type.rfind("text/plain", 0) == 0) reason = displayableText(body);
    if (!reason.empty()) return reason;
    return "The album service answered with status " + std::to_string(status) + ".";
}

// A boundary that occurs in none of the parts (the parts are never adjacent in the body).
std::string makeBoundary(std::string_view photo, std::string_view xml) {
    // Seeded once per process. Photo bytes can hold anything, and a boundary found inside them
    // would end the part early, so a number that occurs there is replaced by another.
    static std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        std::string b = "END_OF_PART_" + std::to_string(random());
        if (photo.find(b) == std::string_view::npos && xml.find(b) == std::string_view::npos) return b;
    }
}

}  // namespace

struct CPhotoAlbumService::Answer {
    long status = 0;
    std::string contentType, lastModified, body;
    std::optional<AlbumServiceError> error;  // a transfer failure or a refused address
    bool tooLarge = false;                   // the body went past the request's bound
};

// One walk over the pages of a feed, with what it has cost so far.
struct CPhotoAlbumService::Listing {
    std::shared_ptr<AtomFeed> merged;
    std::set<std::string> visited;
    std::size_t bytes = 0;
    // Pages for the cache of dated feeds, kept there only when the whole listing has come.
    std::map<std::string, Dated> dated;
};

// The flag is set before the task is stopped, so a callback that runs during the stop already
// finds the ticket cancelled. A cancel during the login also keeps the request behind it from
// starting.
void AlbumServiceTicket::cancelTicket() {
    m_bCancelled = true;
    if (m_pTask) m_pTask->cancel();
}

bool isCredentialSafeAddress(const std::string& url, const AlbumServiceConfig& config) {
    const std::optional<plat::WebAddress> p = plat::parseWebAddress(url);
    if (!p) return false;
    if (p->scheme == "https") return true;
    return config.allowInsecureLoopback && plat::isLoopbackHost(p->host);
}

CPhotoAlbumService::CPhotoAlbumService(AlbumServiceConfig config, plat::RunLoop& loop)
    : m_kConfig(std::move(config)), m_kLoop(loop), m_pHttp(std::make_unique<plat::HttpClient>(loop)) {}

CPhotoAlbumService::~CPhotoAlbumService() {
    *m_pAlive = false;
    // The flag goes down first, so callbacks that run while the client is torn down see it and
    // touch no member.
    m_pHttp.reset();
}

void CPhotoAlbumService::setUserCredentials(const std::string& user, const std::string& password) {
    std::string u = user, p = password;
    if (u.empty() || p.empty()) u.clear(), p.clear();
    if (u != m_strUser || p != m_strPassword) {
        m_strAuthToken.clear();
        m_kRefusedLogin.reset();
    }
    m_strUser = std::move(u);
    m_strPassword = std::move(p);
}

// Trailing slashes of the base are dropped so that the join has exactly one. A base ending in
// "/api/" with user "ann@x" and album "My Pics" ends in "/api/user/ann@x/album/My%20Pics".
std::string CPhotoAlbumService::photoFeedURLForUserID(std::string_view userID, std::string_view albumName) const {
    std::string base = m_kConfig.feedBaseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/user/" + encodePathSegment(userID);
    if (!albumName.empty()) url += "/album/" + encodePathSegment(albumName);
    return url;
}

bool CPhotoAlbumService::checkAddress(const std::string& url, AlbumServiceError* error) const {
    const std::optional<plat::WebAddress> p = plat::parseWebAddress(url);
    if (!p) {
        *error = {kAlbumErrorMissingAddress, "The album service named an address that cannot be used."};
        return false;
    }
    const std::optional<plat::WebAddress> service = plat::parseWebAddress(m_kConfig.feedBaseUrl);
    if (!service || !plat::isSameOrigin(*p, *service)) {
        *error = {kAlbumErrorForeignAddress, "The album service named an address outside the service."};
        return false;
    }
    if (hasCredentials() && !isCredentialSafeAddress(url, m_kConfig)) {
        *error = {kAlbumErrorInsecureAddress, "The album service's address is not secure; the login was not sent."};
        return false;
    }
    return true;
}

AlbumTicketPtr CPhotoAlbumService::makeTicket(std::string step) const {
    auto ticket = std::make_shared<AlbumServiceTicket>();
    ticket->m_strStep = std::move(step);
    if (m_kConfig.requestDeadlineSeconds > 0)
        ticket->m_kDeadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::min(m_kConfig.requestDeadlineSeconds, 1.0e6)));
    return ticket;
}

void CPhotoAlbumService::failLater(AlbumTicketPtr ticket, AnswerFn done, AlbumServiceError error) {
    std::weak_ptr<bool> alive = m_pAlive;
    m_kLoop.post([alive, ticket, done, error] {
        auto a = alive.lock();
        if (!a || !*a || ticket->m_bCancelled) return;
        Answer failed;
        failed.error = error;
        done(failed);
    });
}

void CPhotoAlbumService::transfer(AlbumTicketPtr ticket, plat::HttpRequest request, AnswerFn done,
                                  UploadProgressHandler progress) {
    const AlbumServiceError timedOut{plat::kHttpErrorTimedOut, ticket->m_strStep + " timed out."};
    request.userAgent = m_kConfig.userAgent;
    request.trustedCertificatesFile = m_kConfig.trustedCertificatesFile;
    request.timeoutSeconds = m_kConfig.requestTimeoutSeconds;
    request.deadlineSeconds = 0;
    if (ticket->m_kDeadline) {
        // The transfer gets what is left of the request's deadline.
        const double left = std::chrono::duration<double>(*ticket->m_kDeadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return failLater(ticket, std::move(done), timedOut);
        request.deadlineSeconds = left;
    }
    // An answer past the bound ends its transfer: an endless one costs no more than that.
    if (request.maxResponseBytes == 0 || request.maxResponseBytes > kMaxAtomDocumentBytes)
        request.maxResponseBytes = kMaxAtomDocumentBytes;
    // Service addresses are not followed elsewhere: a redirect could carry the login header away.
    request.followRedirects = false;
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<bool> alive = m_pAlive;
    auto live = [alive, ticket] {
        auto a = alive.lock();
        return a && *a && !ticket->m_bCancelled;
    };
    plat::HttpCallbacks cb;
    cb.response = [answer](const plat::HttpResponse& r) {
        answer->status = r.statusCode;
        answer->contentType = r.header("Content-Type");
        answer->lastModified = r.header("Last-Modified");
        answer->body.clear();
    };
    cb.data = [answer](std::string_view chunk) { answer->body.append(chunk); };
    if (progress)
        cb.uploadProgress = [live, progress](std::uint64_t sent, std::uint64_t total) {
            if (live()) progress(sent, total);
        };
    cb.finished = [live, answer, done] {
        if (live()) done(*answer);
    };
    cb.failed = [live, done, timedOut](const plat::HttpError& e) {
        if (!live()) return;
        Answer failed;
        failed.tooLarge = e.code == plat::kHttpErrorDataLengthExceedsMaximum;
        if (failed.tooLarge)
            failed.error = AlbumServiceError{kAlbumErrorBadAnswer, "The album service's answer is too large."};
        else if (e.code == plat::kHttpErrorTimedOut)
            failed.error = timedOut;
        else
            failed.error = AlbumServiceError{e.code, e.message.empty() ? "The album service could not be reached."
                                                                        : displayableText(e.message)};
        done(failed);
    };
    ticket->m_pTask = m_pHttp->start(std::move(request), std::move(cb));
}

void CPhotoAlbumService::login(AlbumTicketPtr ticket, std::function<void(const AlbumServiceError*)> done) {
    if (!isCredentialSafeAddress(m_kConfig.loginUrl, m_kConfig)) {
        AlbumServiceError e{kAlbumErrorInsecureAddress, "The album service's address is not secure; the login was not sent."};
        done(&e);
        return;
    }
    if (m_kRefusedLogin) {
        // The service refused these credentials in this attempt: it is not asked again.
        const AlbumServiceError refused = *m_kRefusedLogin;
        return done(&refused);
    }
    plat::HttpRequest r;
    r.method = "POST";
    r.url = m_kConfig.loginUrl;
    r.contentType = "application/x-www-form-urlencoded";
    r.body = "accountType=HOSTED_OR_GOOGLE&Email=" + plat::percentEncode(m_strUser) +
             "&Passwd=" + plat::percentEncode(m_strPassword) +
             "&service=" + plat::percentEncode(m_kConfig.loginServiceName) +
             "&source=" + plat::percentEncode(m_kConfig.userAgent);
    const std::string user = m_strUser, password = m_strPassword;
    transfer(ticket, std::move(r), [this, user, password, done](const Answer& a) {
        if (a.error) return done(&*a.error);
        if (a.status == 200) {
            std::size_t pos = 0;
            while (pos < a.body.size()) {
                auto end = a.body.find('\n', pos);
                if (end == std::string::npos) end = a.body.size();
                std::string line = a.body.substr(pos, end - pos);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // A token goes into every request's header: only printable characters, and no
                // quote or backslash.
                const bool token = line.rfind("Auth=", 0) == 0 && line.size() > 5 &&
                                   std::all_of(line.begin() + 5, line.end(), [](unsigned char c) {
                                       return c >= 0x21 && c <= 0x7e && c != '"' && c != '\\';
                                   });
                if (token) {
                    // The credentials may have changed while the login ran.
                    if (user == m_strUser && password == m_strPassword) m_strAuthToken = line.substr(5);
                    return done(nullptr);
                }
                pos = end + 1;
            }
            AlbumServiceError e{kAlbumErrorBadAnswer, "The album service's login answer could not be read."};
            return done(&e);
        }
        // A refused login is reported with the service's status (403).
        AlbumServiceError e{int(a.status), "The album service did not accept the account name or password."};
        if (a.status != 403 && a.status != 401)
            e.localizedDescription = describeStatus("Logging in", a.status, a.contentType, a.body);
        done(&e);
    }, {});
}

void CPhotoAlbumService::send(AlbumTicketPtr ticket, plat::HttpRequest request, AnswerFn done,
                              UploadProgressHandler progress) {
    AlbumServiceError e;
    if (!checkAddress(request.url, &e)) return failLater(ticket, std::move(done), std::move(e));
    request.headers.push_back({"GData-Version", "2"});
    if (!hasCredentials()) return transfer(ticket, std::move(request), std::move(done), std::move(progress));
    auto go = [this, ticket, request, done, progress, user = m_strUser,
               password = m_strPassword](const AlbumServiceError* err) mutable {
        if (err) {
            const bool refused = err->code == 401 || err->code == 403;
            if (refused && user == m_strUser && password == m_strPassword) m_kRefusedLogin = *err;
            Answer failed;
            failed.error = *err;
            return done(failed);
        }
        request.headers.push_back({"Authorization", "GoogleLogin auth=" + m_strAuthToken});
        const std::string token = m_strAuthToken;
        transfer(ticket, std::move(request), [this, token, done](const Answer& a) {
            // An expired token: the next request logs in again.
            if (a.status == 401 && token == m_strAuthToken) m_strAuthToken.clear();
            done(a);
        }, std::move(progress));
    };
    if (m_strAuthToken.empty()) login(ticket, std::move(go));
    else go(nullptr);
}

AlbumTicketPtr CPhotoAlbumService::fetchFeedWithURL(const std::string& url, FeedCallback callback) {
    auto ticket = makeTicket("Fetching the album feed");
    fetchPage(ticket, url, std::make_shared<Listing>(), std::move(callback));
    return ticket;
}

void CPhotoAlbumService::fetchPage(AlbumTicketPtr ticket, std::string url, std::shared_ptr<Listing> listing,
                                   FeedCallback callback) {
    listing->visited.insert(url);
    plat::HttpRequest r;
    r.url = url;
    const bool dated = m_bCacheDatedData && m_kDated.count(url);
    if (dated) r.headers.push_back({"If-Modified-Since", m_kDated[url].lastModified});
    // A page may take no more than what is left of the listing's bytes.
    const std::size_t bytesLeft = kMaxListingBytes - listing->bytes;
    r.maxResponseBytes = std::min(bytesLeft, kMaxAtomDocumentBytes);
    send(ticket, std::move(r), [this, ticket, url, listing, bytesLeft, callback](const Answer& a) {
        auto fail = [&](const AlbumServiceError& e) { callback(ticket, nullptr, &e); };
        const AlbumServiceError tooLarge{kAlbumErrorBadAnswer, "The album feed is larger than " +
                                                                   std::to_string(kMaxListingBytes >> 20) +
                                                                   " MB, more than an account holds; it was not read."};
        if (a.tooLarge && bytesLeft < kMaxAtomDocumentBytes) return fail(tooLarge);
        if (a.error) return fail(*a.error);
        std::string body;
        if (a.status == 304 && m_kDated.count(url)) {
            body = m_kDated[url].body;
        } else if (a.status == 200) {
            body = a.body;
            if (m_bCacheDatedData && !a.lastModified.empty()) listing->dated[url] = {a.lastModified, a.body};
        } else {
            return fail({int(a.status), describeStatus(ticket->m_strStep, a.status, a.contentType, a.body)});
        }
        // A page from the cache costs as much as one that came.
        if (body.size() > bytesLeft) return fail(tooLarge);
        listing->bytes += body.size();
        std::string why;
        auto page = parseAtomFeed(body, &why);
        if (!page) return fail({kAlbumErrorBadAnswer, "The album service sent an answer that could not be read (" + why + ")."});
        const std::string next = page->nextLink();
        std::shared_ptr<AtomFeed>& feed = listing->merged;
        if (feed && feed->entries.size() + page->entries.size() > kMaxListingEntries)
            return fail({kAlbumErrorBadAnswer, "The album feed holds more than " + std::to_string(kMaxListingEntries) +
                                                   " entries, more than an account holds; it was not read."});
        if (!feed) {
            feed = std::make_shared<AtomFeed>(std::move(*page));
        } else {
            feed->entries.insert(feed->entries.end(), std::make_move_iterator(page->entries.begin()),
                                 std::make_move_iterator(page->entries.end()));
        }
        // Follow the pages; a page that names itself ends the walk. A link back to an earlier
        // page would walk in a circle and gather its entries again, and past the page bound the
        // listing would lack what the further pages hold.
        if (m_bFollowNextLinks && !next.empty() && next != url) {
            if (listing->visited.count(next))
                return fail({kAlbumErrorBadAnswer, "The album service's pages lead back to an earlier page."});
            if (listing->visited.size() >= kMaxFeedPages)
                return fail({kAlbumErrorBadAnswer, "The album feed has more than " + std::to_string(kMaxFeedPages) +
                                                       " pages; it was not read."});
            return fetchPage(ticket, next, listing, callback);
        }
        feed->links.erase(std::remove_if(feed->links.begin(), feed->links.end(),
                                         [](const AtomLink& l) { return l.rel == kLinkRelNext; }),
                          feed->links.end());
        for (auto& [pageUrl, d] : listing->dated) m_kDated[pageUrl] = std::move(d);
        callback(ticket, feed, nullptr);
    });
}

AlbumTicketPtr CPhotoAlbumService::fetchEntryByInsertingEntry(AlbumInsertEntry entry, const std::string& url,
                                                             EntryCallback callback) {
    auto ticket = makeTicket(entry.uploadData.empty() ? "Posting the new entry" : "Uploading the photo");
    plat::HttpRequest r;
    r.method = "POST";
    r.url = url;
    if (entry.uploadData.empty()) {
        r.contentType = "application/atom+xml";
        r.body = std::move(entry.atomXml);
    } else {
        // The entry and the photo in one multipart/related body.
        const std::string boundary = makeBoundary(entry.uploadData, entry.atomXml);
        r.contentType = "multipart/related; boundary=" + boundary;
        r.headers.push_back({"MIME-Version", "1.0"});
        r.body.reserve(entry.uploadData.size() + entry.atomXml.size() + 3 * boundary.size() + 128);
        r.body += "--" + boundary + "\r\nContent-Type: application/atom+xml\r\n\r\n" + entry.atomXml + "\r\n--" + boundary +
                 "\r\nContent-Type: " + entry.uploadMimeType + "\r\n\r\n";
        r.body += entry.uploadData;
        r.body += "\r\n--" + boundary + "--\r\n";
    }
    if (!entry.uploadSlug.empty()) {
        std::string slug;
        for (char c : entry.uploadSlug)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) slug += c;
        r.headers.push_back({"Slug", slug});
    }
    send(ticket, std::move(r), [ticket, callback](const Answer& a) {
        auto fail = [&](const AlbumServiceError& e) { callback(ticket, nullptr, &e); };
        if (a.error) return fail(*a.error);
        if (a.status != 200 && a.status != 201)
            return fail({int(a.status), describeStatus(ticket->m_strStep, a.status, a.contentType, a.body)});
        std::string why;
        auto e = parseAtomEntry(a.body, &why);
        if (!e) return fail({kAlbumErrorBadAnswer, "The album service sent an answer that could not be read (" + why + ")."});
        callback(ticket, std::make_shared<AtomEntry>(std::move(*e)), nullptr);
    }, m_fnProgress);
    return ticket;
}

}  // namespace album
