#pragma once
// Our client of the web photo album service: its Atom data protocol over HTTPS with an account
// login. One object carries the agent string, the credentials, the cache of dated feeds and the
// upload-progress handler; requests answer on the run loop that the object was made for.
//
// Credentials and the login token go out only over TLS (plain http only to a loopback address,
// and only when the configuration allows it), and only to the service's own addresses; an
// address that a feed names elsewhere fails instead. Neither is ever logged or shown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "sharing/album/AlbumServiceConfig.h"
#include "sharing/album/AtomFeed.h"

namespace album {

// Codes of failures that are the client's own (HTTP statuses and transfer errors keep theirs).
enum AlbumErrorCode : int {
    kAlbumErrorBadAnswer = -3001,        // an answer that is not the Atom document expected
    kAlbumErrorInsecureAddress = -3002,  // a login would go out without TLS
    kAlbumErrorForeignAddress = -3003,   // an address outside the service
    kAlbumErrorMissingAddress = -3004,   // a feed without the link the step needs
};

struct AlbumServiceError {
    int code = 0;  // the HTTP status (403: login refused), a transfer error or an AlbumErrorCode
    std::string localizedDescription;
};

class AlbumServiceTicket {
public:
    // No callback of the request runs any more.
    void cancelTicket();
    bool isCancelled() const { return m_bCancelled; }

private:
    friend class CPhotoAlbumService;
    std::shared_ptr<plat::HttpTask> m_pTask;
    bool m_bCancelled = false;
    // What the request does, as the user is told when it fails ("Fetching the album feed").
    std::string m_strStep;
    // One deadline for all the transfers of the request: every page of a feed, the login and
    // the post of an entry (none when the configuration sets none).
    std::optional<std::chrono::steady_clock::time_point> m_kDeadline;
};
using AlbumTicketPtr = std::shared_ptr<AlbumServiceTicket>;

// An entry to insert, with the bytes of a photo when it carries one.
struct AlbumInsertEntry {
    std::string atomXml;
    std::string uploadData;
    std::string uploadMimeType;
    std::string uploadSlug;  // the file name the service may show
};

using FeedCallback =
    std::function<void(const AlbumTicketPtr&, std::shared_ptr<const AtomFeed>, const AlbumServiceError*)>;
using EntryCallback =
    std::function<void(const AlbumTicketPtr&, std::shared_ptr<const AtomEntry>, const AlbumServiceError*)>;
using UploadProgressHandler = std::function<void(std::uint64_t sent, std::uint64_t total)>;

class CPhotoAlbumService {
public:
    explicit CPhotoAlbumService(AlbumServiceConfig config, plat::RunLoop& loop = plat::RunLoop::main());
    ~CPhotoAlbumService();
    CPhotoAlbumService(const CPhotoAlbumService&) = delete;
    CPhotoAlbumService& operator=(const CPhotoAlbumService&) = delete;

    const AlbumServiceConfig& config() const { return m_kConfig; }
    void setUserAgent(std::string agent) { m_kConfig.userAgent = std::move(agent); }
    const std::string& userAgent() const { return m_kConfig.userAgent; }
    // Keeps the last-modified date and body of each fetched feed and asks only for changes.
    void setShouldCacheDatedData(bool on) { m_bCacheDatedData = on; }
    // A feed split over pages is fetched whole.
    void setServiceShouldFollowNextLinks(bool on) { m_bFollowNextLinks = on; }
    // Both empty: requests go out without a login. A change drops the login token.
    void setUserCredentials(const std::string& user, const std::string& password);
    // Once the service has refused a login, requests with the same credentials fail with that
    // refusal without asking again, until the credentials change or a new login attempt begins.
    void retryRefusedLogin() { m_kRefusedLogin.reset(); }
    bool hasCredentials() const { return !m_strUser.empty(); }
    const std::string& username() const { return m_strUser; }
    // Taken along by the next insert; clear it afterwards.
    void setServiceUploadProgressHandler(UploadProgressHandler handler) { m_fnProgress = std::move(handler); }
    void clearLastModifiedDates() { m_kDated.clear(); }
    std::size_t datedFeedCount() const { return m_kDated.size(); }

    // The user's album-list feed, or with an album name the feed of that album.
    std::string photoFeedURLForUserID(std::string_view userID, std::string_view albumName = {}) const;

    AlbumTicketPtr fetchFeedWithURL(const std::string& url, FeedCallback callback);
    AlbumTicketPtr fetchEntryByInsertingEntry(AlbumInsertEntry entry, const std::string& url, EntryCallback callback);

private:
    struct Answer;
    struct Listing;
    using AnswerFn = std::function<void(const Answer&)>;
    AlbumTicketPtr makeTicket(std::string step) const;
    void fetchPage(AlbumTicketPtr ticket, std::string url, std::shared_ptr<Listing> listing, FeedCallback callback);
    // Hands the failure over on a later turn, as a network answer would come.
    void failLater(AlbumTicketPtr ticket, AnswerFn done, AlbumServiceError error);
    // Sends the request with the login header (logging in first when needed) and hands over
    // the whole answer, or a failure with status 0 and the error set.
    void send(AlbumTicketPtr ticket, plat::HttpRequest request, AnswerFn done, UploadProgressHandler progress = {});
    void transfer(AlbumTicketPtr ticket, plat::HttpRequest request, AnswerFn done, UploadProgressHandler progress);
    void login(AlbumTicketPtr ticket, std::function<void(const AlbumServiceError*)> done);
    bool checkAddress(const std::string& url, AlbumServiceError* error) const;

    AlbumServiceConfig m_kConfig;
    plat::RunLoop& m_kLoop;
    bool m_bCacheDatedData = false;
    bool m_bFollowNextLinks = false;
    std::string m_strUser, m_strPassword, m_strAuthToken;
    std::optional<AlbumServiceError> m_kRefusedLogin;
    UploadProgressHandler m_fnProgress;
    struct Dated {
        std::string lastModified, body;
    };
    std::map<std::string, Dated> m_kDated;
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
    // Last, so that it goes first: no request outlives the object.
    std::unique_ptr<plat::HttpClient> m_pHttp;
};

// Whether credentials may travel to this address under the configuration (https, or http to a
// loopback host when allowed).
bool isCredentialSafeAddress(const std::string& url, const AlbumServiceConfig& config);

}  // namespace album
