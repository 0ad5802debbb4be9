/*
 * Serves the auth HTTP endpoints: sign-up, password and refresh-token grants, password recovery,
 * e-mail link verification, logout, and reading or updating the signed-in user, with all state
 * kept in the users, profiles, sessions, refresh_tokens and one_time_tokens tables. handle
 * dispatches on the joined path and the method, and most handlers parse the body and charge the
 * per-address rate limit before doing any work. Errors are shaped by authError according to the
 * client's API version header. A session comes from newSession, which stores a session row and a
 * hashed refresh token and has session() sign a JWT; refreshGrant rotates that token. Links come
 * from makeOneTimeToken, are written to files by writeMail, and are consumed by verify, which
 * redirects with the new session in the URL fragment; the two rate limiters persist across
 * requests.
 */
#include "auth/auth_service.h"

#include "core/auth_context.h"
#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"
#include "core/jwt.h"
#include "core/log.h"
#include "core/passwords.h"
#include "core/text_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <sodium.h>

namespace {

// Compared with the UTF-8 byte count, not the character count. For example, 30 characters that
// each take 3 bytes make 90 bytes, which passwordRefusal refuses.
constexpr int kMaxPasswordBytes = 72;
// makeOneTimeToken stores created_at plus this many seconds as expires_at. verify treats a token
// as expired once the current ISO time reaches that value.
constexpr qint64 kOneTimeTokenSecs = 3600;
// Window of m_mailPerUser. Because that limiter allows one send, a second mail to the same address
// within this many seconds is refused with the remaining wait.
constexpr int kMailIntervalSecs = 60;

// A random UUID without braces. It serves as the id for users and sessions, and as the throwaway
// id of the decoy user in signUp.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Draws the given number of random bytes from libsodium and returns them base64url-encoded.
// Callers pass 32; the encoded text is handed out, and only its tokenHash is stored.
QByteArray randomToken(int bytes)
{
    // Leaving the buffer uninitialised is fine because randombytes_buf overwrites every byte
    // before the buffer is encoded.
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return Jwt::base64Url(raw);
}

// Tokens are kept only as hashes: a copy of the database opens no session.
QString tokenHash(const QByteArray &token)
{
    // An unsalted, deterministic hex SHA-256 of the token. Identical tokens give identical hashes,
    // so a presented token is found with a plain equality query on token_hash.
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

// The error body in the format the caller asked for: the 2024-01-01 API version gets
// {code, message}, older clients the legacy {code: status, error_code, msg}.
HttpResponse authError(const HttpRequest &request, int status, const QString &code,
                       const QString &message, const QJsonObject &extra = {})
{
    // The caller's extra fields go in first, so the standard keys inserted below win on a name
    // clash. passwordRefusal's weak_password object sits alongside them.
    QJsonObject body = extra;
    const QByteArray version = request.header("x-supabase-api-version");
    // With no header, the legacy shape is used. The version is compared as raw bytes against the
    // threshold string.
    if (!version.isEmpty() && version >= "2024-01-01") {
        body.insert(QStringLiteral("code"), code);
        body.insert(QStringLiteral("message"), message);
    } else {
        // In the legacy shape, "code" holds the numeric HTTP status and the textual code moves to
        // error_code.
        body.insert(QStringLiteral("code"), status);
        body.insert(QStringLiteral("error_code"), code);
        body.insert(QStringLiteral("msg"), message);
    }
    HttpResponse r = HttpResponse::json(status, body);
    // The textual code is sent in this header whichever body shape was chosen.
    r.withHeader("x-sb-error-code", code.toUtf8());
    return r;
}

// The OAuth-style error a few refresh-path failures use.
HttpResponse oauthError(const QString &error, const QString &description)
{
    // Always status 400, with no x-sb-error-code header and regardless of the version header. Here
    // only refreshGrant uses it, when refresh_token is missing or empty.
    return HttpResponse::json(400, QJsonObject{{QStringLiteral("error"), error},
                                               {QStringLiteral("error_description"), description}});
}

// The password policy: at most 72 bytes (what the hash reads), at least 8 characters with a
// letter and a digit (what the program asks for).
std::optional<HttpResponse> passwordRefusal(const HttpRequest &request, const QString &password)
{
    // The length check runs before the strength rules. An overlong password therefore gets 400
    // validation_failed, never 422 weak_password.
    if (password.toUtf8().size() > kMaxPasswordBytes)
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Password cannot be longer than 72 characters"));
    // The returned list holds the failed rules; an empty list means the password is accepted. The
    // reasons are returned to the client under weak_password.reasons.
    const QStringList weakness = TextRules::passwordWeakness(password);
    if (weakness.isEmpty())
        return std::nullopt;
    return authError(
        request, 422, QStringLiteral("weak_password"),
        QStringLiteral("Password should be at least 8 characters and contain at "
                       "least one letter and one digit."),
        {{QStringLiteral("weak_password"),
          QJsonObject{{QStringLiteral("reasons"), QJsonArray::fromStringList(weakness)}}}});
}

// An empty or whitespace-only body counts as an empty object, so endpoints with optional fields go
// on. The function returns false only after filling *refusal, and callers must check the result
// before reading either output.
bool parseBody(const HttpRequest &request, QJsonObject *out, HttpResponse *refusal)
{
    if (request.body.trimmed().isEmpty()) {
        *out = {};
        return true;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    // Arrays and scalars parse without error but are still refused, because every handler reads
    // fields by key from an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = error.error != QJsonParseError::NoError
                                ? error.errorString()
                                : QStringLiteral("expected a JSON object");
        *refusal = authError(request, 400, QStringLiteral("bad_json"),
                             QStringLiteral("Could not parse request body as JSON: %1").arg(why));
        return false;
    }
    *out = doc.object();
    return true;
}

// Turns a missing key into an explicit JSON null, so the identity object always carries
// last_sign_in_at.
QJsonValue orNull(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

// The user object of the hosted auth service, from a users row. The hash never leaves.
QJsonObject userJson(const QJsonObject &row)
{
    // Values are read straight from the row. A null email_confirmed_at becomes email_verified
    // false in identity_data.
    const QString id = row.value(QStringLiteral("id")).toString();
    const QString email = row.value(QStringLiteral("email")).toString();
    const QJsonObject metadata = row.value(QStringLiteral("user_metadata")).toObject();
    const QJsonValue confirmed = row.value(QStringLiteral("email_confirmed_at"));
    // identity_data starts as a copy of user_metadata. sub, email and email_verified then
    // overwrite any metadata keys of the same name.
    QJsonObject identityData = metadata;
    identityData.insert(QStringLiteral("sub"), id);
    identityData.insert(QStringLiteral("email"), email);
    identityData.insert(QStringLiteral("email_verified"), !confirmed.isNull());
    // Every account has a single e-mail identity, so the user id fills identity_id, id and user_id
    // alike.
    const QJsonObject identity{
        {QStringLiteral("identity_id"), id},
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), id},
        {QStringLiteral("identity_data"), identityData},
        {QStringLiteral("provider"), QStringLiteral("email")},
        {QStringLiteral("last_sign_in_at"), orNull(row, QStringLiteral("last_sign_in_at"))},
        {QStringLiteral("created_at"), row.value(QStringLiteral("created_at"))},
        {QStringLiteral("updated_at"), row.value(QStringLiteral("updated_at"))},
        {QStringLiteral("email"), email},
    };
    // Only the listed fields are copied, so password_hash and any other column stay out. phone is
    // always an empty string and is_anonymous is always false.
    QJsonObject user{
        {QStringLiteral("id"), id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
         QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                     {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), metadata},
        {QStringLiteral("identities"), QJsonArray{identity}},
        {QStringLiteral("created_at"), row.value(QStringLiteral("created_at"))},
        {QStringLiteral("updated_at"), row.value(QStringLiteral("updated_at"))},
        {QStringLiteral("is_anonymous"), false},
    };
    // Keys the hosted service leaves out when empty.
    for (const char *key :
         {"email_confirmed_at", "confirmation_sent_at", "recovery_sent_at", "last_sign_in_at"}) {
        // Only string values are copied. A NULL column, which arrives as JSON null, or a missing
        // key leaves the field out entirely rather than sending null.
        const QJsonValue v = row.value(QLatin1String(key));
        if (v.isString())
            user.insert(QLatin1String(key), v);
    }
    // confirmed_at mirrors email_confirmed_at, and appears only once the address has been
    // confirmed.
    if (confirmed.isString())
        user.insert(QStringLiteral("confirmed_at"), confirmed);
    return user;
}

QJsonObject userRow(Database &db, const QString &id)
{
    // A missing row gives an empty object. userJson then yields empty id and email strings rather
    // than failing.
    return db.row(QStringLiteral("SELECT * FROM users WHERE id = ?"), {id}).value_or(QJsonObject());
}

// A user name for a sign-up that sent none: the address's local part, made valid and unique.
QString derivedUsername(Database &db, const QString &email)
{
    static const QRegularExpression refused(QStringLiteral("[^a-zA-Z0-9_.-]"));
    // Example: for "jean.dupont+news@…" the local part "jean.dupont+news" loses the '+' and
    // becomes "jean.dupontnews"; at most its first 24 characters are kept.
    QString base = email.section(QLatin1Char('@'), 0, 0).remove(refused).left(24);
    // An address such as "a@…" leaves "a", which is shorter than 3 characters, so the fixed
    // fallback base is used instead.
    if (base.size() < 3)
        base = QStringLiteral("membre");
    QString candidate = base;
    // Tries base, then base2, base3 and so on, until usernameTaken (which ignores case) finds no
    // match. With "marie" and "Marie2" taken, the result is "marie3".
    for (int n = 2; AuthService::usernameTaken(db, candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

// Keeps the first character of the local part and the whole domain, so "marie@host" becomes
// "m***@host". An address without '@' yields an empty domain.
QString maskedAddress(const QString &email)
{
    const QString local = email.section(QLatin1Char('@'), 0, 0);
    const QString domain = email.section(QLatin1Char('@'), 1);
    return local.left(1) + QStringLiteral("***@") + domain;
}

} // namespace

// m_perAddress uses the same limiter type with m_config.authLimit and a 60-second window, keyed by
// remote address. m_mailPerUser allows one mail per kMailIntervalSecs, keyed by e-mail address.
AuthService::AuthService(Database &db, const AuthResolver &resolver, Config config)
    : m_db(db)
    , m_resolver(resolver)
    , m_config(std::move(config))
    , m_perAddress(m_config.authLimit, 60)
    , m_mailPerUser(1, kMailIntervalSecs)
{}

HttpResponse AuthService::handle(const HttpRequest &request, const QStringList &rest)
{
    // rest holds the path segments after the auth prefix, so ["user"] becomes "user". A trailing
    // slash adds an empty segment, gives "user/", and falls through to 404.
    const QString route = rest.join(QLatin1Char('/'));
    const QByteArray &m = request.method;
    HttpResponse r;
    // The health route returns fixed JSON without touching the database or the rate limit.
    if (route == QLatin1String("health") && m == "GET") {
        r = HttpResponse::json(200,
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("zanvelo-auth")},
                                           {QStringLiteral("version"), QStringLiteral("1.0.0")},
                                           {QStringLiteral("description"),
                                            QStringLiteral("Zanvelo local auth service")}});
    } else if (route == QLatin1String("signup") && m == "POST") {
        r = signUp(request);
    } else if (route == QLatin1String("token") && m == "POST") {
        r = token(request);
    } else if (route == QLatin1String("recover") && m == "POST") {
        r = recover(request);
    } else if (route == QLatin1String("verify") && m == "GET") {
        r = verify(request);
    } else if (route == QLatin1String("logout") && m == "POST") {
        r = logout(request);
    } else if (route == QLatin1String("user") && m == "GET") {
        r = getUser(request);
    } else if (route == QLatin1String("user") && m == "PUT") {
        r = putUser(request);
    } else {
        // An unknown path and a known path with the wrong method both land here as 404.
        r = authError(request, 404, QStringLiteral("not_found"),
                      QStringLiteral("Unknown auth endpoint"));
    }
    // The header is echoed on every response, 404s included, whenever the request's version is at
    // or past the threshold.
    const QByteArray version = request.header("x-supabase-api-version");
    if (!version.isEmpty() && version >= "2024-01-01")
        r.withHeader("X-Supabase-Api-Version", "2024-01-01");
    return r;
}

bool AuthService::overAuthLimit(const HttpRequest &request, HttpResponse *refusal)
{
    // A zero from take means the request is allowed. Callers check parseBody first, so a malformed
    // body is refused without using up any of the address's quota.
    if (m_perAddress.take(request.remote.toString()) == 0)
        return false;
    *refusal = authError(request, 429, QStringLiteral("over_request_rate_limit"),
                         QStringLiteral("Request rate limit reached"));
    return true;
}

bool AuthService::usernameTaken(Database &db, const QString &username, const QString &exceptUserId)
{
    // COLLATE NOCASE makes "Marie" collide with "marie". The profile whose id equals exceptUserId
    // is skipped, so a member is not blocked by their own current name.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE username = ? "
                                    "COLLATE NOCASE AND id <> ?"),
                     {username, exceptUserId})
               .toInt() > 0;
}

QString AuthService::createMember(Database &db, const QString &email,
                                  const QByteArray &passwordHash, const QJsonObject &metadata,
                                  const QString &username, bool confirmed)
{
    const QString id = newId();
    const QString now = Clock::nowIso();
    // This function opens no transaction of its own, so signUp wraps it in one. A confirmed
    // account gets email_confirmed_at; an unconfirmed one gets confirmation_sent_at instead. An
    // empty hash is stored as NULL, which passwordGrant treats as "no password".
    db.exec(QStringLiteral("INSERT INTO users (id, email, password_hash, user_metadata, "
                           "email_confirmed_at, confirmation_sent_at, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, email,
             passwordHash.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(passwordHash)),
             Database::jsonText(metadata), confirmed ? QVariant(now) : QVariant(),
             confirmed ? QVariant() : QVariant(now), now, now});
    // The profile shares the user's id, which is how usernameTaken and the users row are linked.
    db.exec(QStringLiteral("INSERT INTO profiles (id, username, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?)"),
            {id, username, now, now});
    return id;
}

// ---- sign-up ----------------------------------------------------------------------------------

HttpResponse AuthService::signUp(const HttpRequest &request)
{
    HttpResponse refusal;
    QJsonObject body;
    // The || stops at the first failure, so bad JSON is refused before the limiter is charged.
    if (!parseBody(request, &body, &refusal) || overAuthLimit(request, &refusal))
        return refusal;
    // The address is trimmed and lower-cased before lookup and storage, so differences in case or
    // surrounding spaces never create a second account.
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString password = body.value(QStringLiteral("password")).toString();
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!TextRules::emailOk(email))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unable to validate email address: invalid format"));
    if (const auto refusal = passwordRefusal(request, password))
        return *refusal;
    // data may be absent or null, and either becomes an empty metadata object below; any other
    // non-object value is refused.
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("data must be an object"));
    QJsonObject metadata = data.toObject();
    QString username = metadata.value(QStringLiteral("username")).toString().trimmed();
    // A username key that is present but invalid is refused. An absent key leaves username empty,
    // and a name is derived inside the transaction.
    if (metadata.contains(QStringLiteral("username")) && !TextRules::usernameOk(username))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Username must be 3 to 30 letters, digits, _ . or -"));

    const auto existing = m_db.row(QStringLiteral("SELECT * FROM users WHERE email = ?"), {email});
    if (existing) {
        const bool confirmed = existing->value(QStringLiteral("email_confirmed_at")).isString();
        // With confirmation turned off, an existing address is reported plainly as already
        // registered.
        if (!m_config.confirmEmail)
            return authError(request, 422, QStringLiteral("user_already_exists"),
                             QStringLiteral("User already registered"));
        // A confirmed account gets a 200 decoy. No mail is written and no mail-rate slot is used.
        if (confirmed) {
            // Hides whether the address has an account: a look-alike user with no identity.
            QJsonObject fake = userJson(*existing);
            fake.insert(QStringLiteral("id"), newId());
            fake.insert(QStringLiteral("identities"), QJsonArray());
            // The decoy echoes the submitted metadata rather than the stored metadata, so nothing
            // of the real account's profile is returned.
            fake.insert(QStringLiteral("user_metadata"), metadata);
            fake.insert(QStringLiteral("confirmation_sent_at"), Clock::nowIso());
            for (const char *key :
                 {"email_confirmed_at", "confirmed_at", "last_sign_in_at", "recovery_sent_at"})
                fake.remove(QLatin1String(key));
            return HttpResponse::json(200, fake);
        }
        // Not confirmed yet: send the link again (at most once a minute).
        const QString id = existing->value(QStringLiteral("id")).toString();
        // This limiter is keyed by address and shared with recover. A confirmation resend and a
        // recovery request within the same interval therefore compete for one slot.
        const int wait = m_mailPerUser.take(email);
        if (wait > 0)
            return authError(request, 429, QStringLiteral("over_email_send_rate_limit"),
                             QStringLiteral("For security purposes, you can only request this "
                                            "after %1 seconds.")
                                 .arg(wait));
        // makeOneTimeToken deletes the user's previous signup token first, so only the newest link
        // works. An empty fallback path means the base URL itself.
        const QByteArray link = makeOneTimeToken(
            id, QStringLiteral("signup"),
            redirectTarget(request.query(QStringLiteral("redirect_to")), QString()));
        m_db.exec(QStringLiteral("UPDATE users SET confirmation_sent_at = ? WHERE id = ?"),
                  {Clock::nowIso(), id});
        writeMail(email, QStringLiteral("Confirme ton adresse / Confirm your address"),
                  QString::fromUtf8(link));
        // The password and data in this request are not stored; the unconfirmed account keeps what
        // it was first created with.
        return HttpResponse::json(200, userJson(userRow(m_db, id)));
    }

    QString userId;
    try {
        // Choosing the name, hashing the password and both inserts all run inside one
        // m_db.transaction call. Exceptions thrown inside reach the catch below.
        userId = m_db.transaction([&] {
            if (username.isEmpty())
                username = derivedUsername(m_db, email);
            else if (usernameTaken(m_db, username))
                throw DbError(QStringLiteral("username"), true);
            metadata.insert(QStringLiteral("username"), username);
            const QByteArray hash = Passwords::hash(password);
            // An empty hash signals failure. std::runtime_error is not a DbError, so it escapes
            // this handler.
            if (hash.isEmpty())
                throw std::runtime_error("password hashing failed");
            // With confirmation off, the account is created already confirmed and is given a
            // session straight away below.
            return createMember(m_db, email, hash, metadata, username, !m_config.confirmEmail);
        });
    } catch (const DbError &e) {
        // Only constraint failures are turned into answers; every other database error propagates.
        if (!e.constraint())
            throw;
        // The address or the name was taken, possibly by a sign-up racing this one.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE email = ?"), {email})
                .toInt() > 0)
            return authError(request, 422, QStringLiteral("user_already_exists"),
                             QStringLiteral("User already registered"));
        return authError(request, 422, QStringLiteral("username_exists"),
                         QStringLiteral("A user with this username already exists"));
    }
    // The log names the username, not the address.
    Log::line(QStringLiteral("auth: new member @%1").arg(username));
    if (m_config.confirmEmail) {
        // Uses up the mail-interval slot for the new address. A repeated sign-up within the
        // interval then hits the 429 in the existing-account branch; the returned wait is ignored
        // here because this is the first mail.
        m_mailPerUser.take(email);
        const QByteArray link = makeOneTimeToken(
            userId, QStringLiteral("signup"),
            redirectTarget(request.query(QStringLiteral("redirect_to")), QString()));
        writeMail(email, QStringLiteral("Confirme ton adresse / Confirm your address"),
                  QString::fromUtf8(link));
        return HttpResponse::json(200, userJson(userRow(m_db, userId)));
    }
    return HttpResponse::json(200, newSession(userId, QStringLiteral("password")));
}

// ---- tokens -----------------------------------------------------------------------------------

HttpResponse AuthService::token(const HttpRequest &request)
{
    HttpResponse refusal;
    QJsonObject body;
    if (!parseBody(request, &body, &refusal) || overAuthLimit(request, &refusal))
        return refusal;
    // grant_type comes from the query string, while the credentials come from the JSON body.
    const QString grant = request.query(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password"))
        return passwordGrant(request, body);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(request, body);
    return authError(request, 400, QStringLiteral("invalid_credentials"),
                     QStringLiteral("unsupported_grant_type"));
}

HttpResponse AuthService::passwordGrant(const HttpRequest &request, const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString phone = body.value(QStringLiteral("phone")).toString().trimmed();
    const QString password = body.value(QStringLiteral("password")).toString();
    // When only a phone is sent, the checks pass but user stays empty because there is no phone
    // lookup, so the answer is always invalid credentials.
    if (!email.isEmpty() && !phone.isEmpty())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Only an email address or phone number should be "
                                        "provided on login."));
    if (email.isEmpty() && phone.isEmpty())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("missing email or phone"));
    // One response serves an unknown address, an account without a password, and a wrong password
    // alike.
    const HttpResponse invalid = authError(request, 400, QStringLiteral("invalid_credentials"),
                                           QStringLiteral("Invalid login credentials"));
    const auto user =
        email.isEmpty() ? std::nullopt
                        : m_db.row(QStringLiteral("SELECT * FROM users WHERE email = ?"), {email});
    const QByteArray hash =
        user ? user->value(QStringLiteral("password_hash")).toString().toLatin1() : QByteArray();
    // Passwords::burn is given the password, so this path also does password work before returning
    // the same invalid response as a wrong password.
    if (hash.isEmpty()) {
        Passwords::burn(password);
        return invalid;
    }
    if (!Passwords::verify(hash, password))
        return invalid;
    // The confirmation check comes after the password check, so email_not_confirmed is only ever
    // returned to someone who gave the right password.
    if (!user->value(QStringLiteral("email_confirmed_at")).isString())
        return authError(request, 400, QStringLiteral("email_not_confirmed"),
                         QStringLiteral("Email not confirmed"));
    return HttpResponse::json(
        200, newSession(user->value(QStringLiteral("id")).toString(), QStringLiteral("password")));
}

HttpResponse AuthService::refreshGrant(const HttpRequest &request, const QJsonObject &body)
{
    const QJsonValue value = body.value(QStringLiteral("refresh_token"));
    if (!value.isString() || value.toString().isEmpty())
        return oauthError(QStringLiteral("invalid_request"),
                          QStringLiteral("refresh_token required"));
    const QByteArray presented = value.toString().toUtf8();
    // Tokens longer than 256 bytes are refused before any hashing or database work.
    if (presented.size() > 256)
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Refresh token is not valid"));
    const QString hash = tokenHash(presented);
    // The lookup, the revocation and the new token are all written inside one transaction, so a
    // rotation is never left half-done.
    return m_db.transaction([&]() -> HttpResponse {
        const auto row = m_db.row(
            QStringLiteral(
                "SELECT t.revoked, t.session_id, s.user_id, s.method FROM refresh_tokens t "
                "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?"),
            {hash});
        if (!row)
            return authError(request, 400, QStringLiteral("refresh_token_not_found"),
                             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString sessionId = row->value(QStringLiteral("session_id")).toString();
        // Used tokens are kept with revoked = 1, not deleted, so that presenting one again can be
        // detected here.
        if (row->value(QStringLiteral("revoked")).toInteger() != 0) {
            // A used token presented again: whoever holds the family may be a thief. The
            // session ends for everyone holding it.
            m_db.exec(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
            Log::line(QStringLiteral("auth: refresh token reused; session ended"));
            return authError(request, 400, QStringLiteral("refresh_token_already_used"),
                             QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // Rotation: the old token is marked used, and a new one is added to the same session.
        // sessionId and the original sign-in method carry over, so the new JWT's amr still names
        // that method.
        const QByteArray next = randomToken(32);
        const QString now = Clock::nowIso();
        m_db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?"),
                  {hash});
        m_db.exec(QStringLiteral("INSERT INTO refresh_tokens (token_hash, session_id, created_at) "
                                 "VALUES (?, ?, ?)"),
                  {tokenHash(next), sessionId, now});
        m_db.exec(QStringLiteral("UPDATE sessions SET refreshed_at = ? WHERE id = ?"),
                  {now, sessionId});
        const QJsonObject user = userRow(m_db, row->value(QStringLiteral("user_id")).toString());
        return HttpResponse::json(
            200, session(user, sessionId, row->value(QStringLiteral("method")).toString(), next));
    });
}

// Called by signUp, passwordGrant and verify; in verify the call is made inside verify's own
// transaction.
QJsonObject AuthService::newSession(const QString &userId, const QString &method)
{
    return m_db.transaction([&] {
        const QString sessionId = newId();
        const QString now = Clock::nowIso();
        const QByteArray refresh = randomToken(32);
        m_db.exec(QStringLiteral("INSERT INTO sessions (id, user_id, method, created_at) "
                                 "VALUES (?, ?, ?, ?)"),
                  {sessionId, userId, method, now});
        m_db.exec(QStringLiteral("INSERT INTO refresh_tokens (token_hash, session_id, created_at) "
                                 "VALUES (?, ?, ?)"),
                  {tokenHash(refresh), sessionId, now});
        // last_sign_in_at is written before the user row is re-read, so the returned user already
        // shows this sign-in.
        m_db.exec(QStringLiteral("UPDATE users SET last_sign_in_at = ? WHERE id = ?"),
                  {now, userId});
        return session(userRow(m_db, userId), sessionId, method, refresh);
    });
}

QJsonObject AuthService::session(const QJsonObject &userRow, const QString &sessionId,
                                 const QString &method, const QByteArray &refreshToken)
{
    // Example: with jwtExpSecs 3600 and iat 1000, exp is 4600. The response then carries
    // expires_in 3600 and expires_at 4600.
    const qint64 iat = Clock::nowSecs();
    const qint64 exp = iat + m_config.jwtExpSecs;
    const QJsonObject user = userJson(userRow);
    // sub, email and both metadata objects come from userJson, so the token and the returned user
    // agree. amr records the sign-in method with iat as its timestamp.
    const QJsonObject claims{
        {QStringLiteral("iss"), m_config.baseUrl + QStringLiteral("/auth/v1")},
        {QStringLiteral("sub"), user.value(QStringLiteral("id"))},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("exp"), exp},
        {QStringLiteral("iat"), iat},
        {QStringLiteral("email"), user.value(QStringLiteral("email"))},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata"))},
        {QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata"))},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"), QJsonArray{QJsonObject{{QStringLiteral("method"), method},
                                                       {QStringLiteral("timestamp"), iat}}}},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
    };
    // The token is signed with the resolver's secret, the same resolver that requireUser uses to
    // read bearer tokens back.
    return QJsonObject{
        {QStringLiteral("access_token"),
         QString::fromLatin1(Jwt::sign(claims, m_resolver.secret()))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_config.jwtExpSecs},
        {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
        {QStringLiteral("user"), user},
    };
}

// ---- recovery and links -----------------------------------------------------------------------

QString AuthService::redirectTarget(const QString &wanted, const QString &fallbackPath) const
{
    // The fallback is the base URL followed by the given path, e.g. "/reset" for recovery. An
    // empty path gives the base URL itself.
    const QString fallback = m_config.baseUrl + fallbackPath;
    if (wanted.isEmpty())
        return fallback;
    // Anything that fails strict parsing, carries a user-info part, or uses a scheme other than
    // http or https is replaced by the fallback.
    const QUrl url(wanted, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return fallback;
    // Tokens travel in the redirect's fragment: only addresses of this machine, of this
    // server, or named on the command line may receive them.
    const QString host = url.host().toLower();
    // Loopback hosts are accepted on any port and any path.
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
        host == QLatin1String("::1"))
        return wanted;
    QStringList allowed = m_config.redirectAllow;
    // The server's own base URL is always checked first, ahead of the configured entries.
    allowed.prepend(m_config.baseUrl);
    for (const QString &prefix : allowed) {
        // A prefix P matches only the exact text P, or P followed by '/'. A URL whose host merely
        // begins with P's host therefore does not pass.
        if (wanted == prefix ||
            wanted.startsWith(prefix.endsWith(QLatin1Char('/')) ? prefix
                                                                : prefix + QLatin1Char('/')))
            return wanted;
    }
    return fallback;
}

QByteArray AuthService::makeOneTimeToken(const QString &userId, const QString &kind,
                                         const QString &redirectTo)
{
    const QByteArray token = randomToken(32);
    const QDateTime now = Clock::now();
    // Deleting before inserting keeps at most one live token per user and kind, so an older link
    // stops working once a new one is made.
    m_db.exec(QStringLiteral("DELETE FROM one_time_tokens WHERE user_id = ? AND kind = ?"),
              {userId, kind});
    // Only the hash is stored. The raw token exists only in the link returned here and in the mail
    // file.
    m_db.exec(QStringLiteral("INSERT INTO one_time_tokens (token_hash, user_id, kind, redirect_to, "
                             "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {tokenHash(token), userId, kind, redirectTo, Clock::iso(now),
               Clock::iso(now.addSecs(kOneTimeTokenSecs))});
    QUrlQuery q;
    // The token is base64url text, so it needs no further escaping in the query.
    q.addQueryItem(QStringLiteral("token"), QString::fromLatin1(token));
    q.addQueryItem(QStringLiteral("type"), kind);
    q.addQueryItem(QStringLiteral("redirect_to"),
                   QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)));
    return (m_config.baseUrl + QStringLiteral("/auth/v1/verify?") + q.toString(QUrl::FullyEncoded))
        .toUtf8();
}

void AuthService::writeMail(const QString &to, const QString &subject, const QString &link)
{
    // mkpath runs on every mail and is harmless when the directory already exists.
    QDir().mkpath(m_config.mailDir);
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9@._-]"));
    QString safeTo = to;
    // Every character outside letters, digits, '@', '.', '_' and '-' becomes '_', so the address
    // cannot add path separators to the file name.
    safeTo.replace(unsafe, QStringLiteral("_"));
    // Names combine a millisecond timestamp with the cleaned address. Because of NewOnly below, an
    // existing file is never overwritten.
    const QString name =
        QStringLiteral("%1-%2.eml")
            .arg(Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")), safeTo);
    const QString path = QDir(m_config.mailDir).filePath(name);
    const QString text =
        QStringLiteral("To: %1\nSubject: %2\nDate: %3\n\n"
                       "Bonjour,\n\nOuvre ce lien pour continuer (valable une heure) :\n%4\n\n"
                       "Hello,\n\nOpen this link to continue (valid for one hour):\n%4\n\n"
                       "Si tu n’es pas à l’origine de cette demande, ignore ce message.\n"
                       "If you did not ask for this, ignore this message.\n")
            .arg(to, subject, Clock::nowIso(), link);
    QFile f(path);
    // The link opens a session: the mail file is for the folder's owner only.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
               QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        f.write(text.toUtf8());
    // The log names the file, never the link: the token in it is as good as a password.
    Log::line(
        QStringLiteral("mail: \"%1\" for %2 written to %3").arg(subject, maskedAddress(to), path));
}

HttpResponse AuthService::recover(const HttpRequest &request)
{
    HttpResponse refusal;
    QJsonObject body;
    if (!parseBody(request, &body, &refusal) || overAuthLimit(request, &refusal))
        return refusal;
    // The address is normalised the same way as in signUp, so it matches the stored form.
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    if (email.isEmpty())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Password recovery requires an email"));
    if (!TextRules::emailOk(email))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unable to validate email address: invalid format"));
    // The interval applies to every address, known or not, so the answer tells nothing.
    const int wait = m_mailPerUser.take(email);
    if (wait > 0)
        return authError(request, 429, QStringLiteral("over_email_send_rate_limit"),
                         QStringLiteral("For security purposes, you can only request this after "
                                        "%1 seconds.")
                             .arg(wait));
    // Existence is checked only after the rate limit, so known and unknown addresses follow the
    // same path up to this point.
    const auto user = m_db.row(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email});
    if (user) {
        const QString id = user->value(QStringLiteral("id")).toString();
        const QString target =
            redirectTarget(request.query(QStringLiteral("redirect_to")), QStringLiteral("/reset"));
        const QByteArray link = makeOneTimeToken(id, QStringLiteral("recovery"), target);
        m_db.exec(QStringLiteral("UPDATE users SET recovery_sent_at = ? WHERE id = ?"),
                  {Clock::nowIso(), id});
        writeMail(email, QStringLiteral("Nouveau mot de passe / New password"),
                  QString::fromUtf8(link));
    }
    // The same empty 200 is returned whether or not the address has an account.
    return HttpResponse::json(200, QJsonObject());
}

HttpResponse AuthService::verify(const HttpRequest &request)
{
    const QString type = request.query(QStringLiteral("type"));
    const QByteArray token = request.query(QStringLiteral("token")).toUtf8();
    const QString wanted = request.query(QStringLiteral("redirect_to"));
    // An empty token skips the lookup. The lookup also requires the kind to match type, so a
    // signup token cannot be used as a recovery link.
    const auto row =
        token.isEmpty()
            ? std::nullopt
            : m_db.row(
                  QStringLiteral("SELECT * FROM one_time_tokens WHERE token_hash = ? AND kind = ?"),
                  {tokenHash(token), type});
    const QString fallbackPath =
        type == QLatin1String("recovery") ? QStringLiteral("/reset") : QString();
    const QString stored = row ? row->value(QStringLiteral("redirect_to")).toString() : QString();
    // A redirect_to on the link takes precedence over the stored one, and either is checked again
    // by redirectTarget.
    const QString target = redirectTarget(wanted.isEmpty() ? stored : wanted, fallbackPath);
    QUrl url(target);
    // ISO timestamps are compared as text, which assumes both sides use Clock's format. A token
    // whose expiry equals the current time counts as expired.
    const bool expired =
        row && row->value(QStringLiteral("expires_at")).toString() <= Clock::nowIso();
    // An unknown type is also refused, even though the token row was found.
    if (!row || expired || (type != QLatin1String("recovery") && type != QLatin1String("signup"))) {
        QUrlQuery error;
        error.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        error.addQueryItem(QStringLiteral("error_code"), QStringLiteral("otp_expired"));
        error.addQueryItem(QStringLiteral("error_description"),
                           QStringLiteral("Email link is invalid or has expired"));
        url.setQuery(error);
        // The error is placed in both the query and the fragment of the redirect.
        url.setFragment(error.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        // A found but expired or unusable token is deleted, so the same link fails as not found
        // next time.
        if (row)
            m_db.exec(QStringLiteral("DELETE FROM one_time_tokens WHERE token_hash = ?"),
                      {tokenHash(token)});
        return HttpResponse::redirect(url.toEncoded());
    }
    const QString userId = row->value(QStringLiteral("user_id")).toString();
    // Deleting the token, confirming the address and creating the session happen inside one
    // transaction call.
    const QJsonObject s = m_db.transaction([&] {
        m_db.exec(QStringLiteral("DELETE FROM one_time_tokens WHERE token_hash = ?"),
                  {tokenHash(token)});
        if (type == QLatin1String("signup"))
            m_db.exec(QStringLiteral("UPDATE users SET email_confirmed_at = COALESCE("
                                     "email_confirmed_at, ?) WHERE id = ?"),
                      {Clock::nowIso(), userId});
        // A recovery link signs in with method "recovery", and a signup link with "otp".
        return newSession(userId, type == QLatin1String("recovery") ? QStringLiteral("recovery")
                                                                    : QStringLiteral("otp"));
    });
    QUrlQuery fragment;
    for (const char *key :
         {"access_token", "expires_at", "expires_in", "refresh_token", "token_type"}) {
        const QJsonValue v = s.value(QLatin1String(key));
        fragment.addQueryItem(QLatin1String(key),
                              v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString());
    }
    // type is added so the client can tell a recovery sign-in from a confirmation.
    fragment.addQueryItem(QStringLiteral("type"), type);
    url.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    return HttpResponse::redirect(url.toEncoded());
}

// ---- the signed-in member ---------------------------------------------------------------------

bool AuthService::requireUser(const HttpRequest &request, QJsonObject *user, QString *sessionId,
                              HttpResponse *refusal)
{
    // No bearer token gives 401; a bearer token that does not resolve to a user gives 403 below.
    if (request.bearer().isEmpty()) {
        *refusal = authError(request, 401, QStringLiteral("no_authorization"),
                             QStringLiteral("This endpoint requires a valid Bearer token"));
        return false;
    }
    // Only a token that resolves to a user passes. The row is then re-read from the database, not
    // taken from the token's claims.
    const AuthContext c = m_resolver.resolve(request.bearer());
    if (c.isUser()) {
        *user = userRow(m_db, c.userId);
        *sessionId = c.sessionId;
        return true;
    }
    // The code defaults to bad_jwt; only a missing session or a missing user get their own codes.
    QString code = QStringLiteral("bad_jwt");
    if (c.problem == AuthContext::Problem::SessionGone)
        code = QStringLiteral("session_not_found");
    else if (c.problem == AuthContext::Problem::UserGone)
        code = QStringLiteral("user_not_found");
    // A token of the Anon kind is reported with the same text as a token missing its sub claim.
    const QString text =
        c.kind == AuthContext::Kind::Anon
            ? AuthContext{AuthContext::Kind::Invalid, AuthContext::Problem::MissingSub}
                  .problemText()
            : c.problemText();
    *refusal = authError(request, 403, code, text);
    return false;
}

HttpResponse AuthService::logout(const HttpRequest &request)
{
    QJsonObject user;
    QString sessionId;
    HttpResponse refusal;
    // scope defaults to global when absent.
    const QString scope = request.query(QStringLiteral("scope"), QStringLiteral("global"));
    if (scope != QLatin1String("global") && scope != QLatin1String("local") &&
        scope != QLatin1String("others"))
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    // scope is checked before authentication, so an unsupported scope gets 400 even without a
    // token.
    if (!requireUser(request, &user, &sessionId, &refusal))
        return refusal;
    const QString userId = user.value(QStringLiteral("id")).toString();
    // local ends only the current session, others ends every session but this one, and global ends
    // them all, including this one.
    if (scope == QLatin1String("local"))
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
    else if (scope == QLatin1String("others"))
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
                  {userId, sessionId});
    else
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
    // 204 with an empty body, whichever scope was used.
    return HttpResponse::empty(204);
}

HttpResponse AuthService::getUser(const HttpRequest &request)
{
    QJsonObject user;
    QString sessionId;
    HttpResponse refusal;
    if (!requireUser(request, &user, &sessionId, &refusal))
        return refusal;
    return HttpResponse::json(200, userJson(user));
}

HttpResponse AuthService::putUser(const HttpRequest &request)
{
    QJsonObject user;
    QString sessionId;
    HttpResponse refusal;
    QJsonObject body;
    // Authentication comes first, so a request with no token and a malformed body gets the auth
    // error, not bad_json.
    if (!requireUser(request, &user, &sessionId, &refusal) || !parseBody(request, &body, &refusal))
        return refusal;
    const QString userId = user.value(QStringLiteral("id")).toString();
    const QJsonValue email = body.value(QStringLiteral("email"));
    // The new address is normalised before the comparison, so sending the current address in
    // another case is accepted and changes nothing.
    if (email.isString() &&
        email.toString().trimmed().toLower() != user.value(QStringLiteral("email")).toString())
        return authError(request, 422, QStringLiteral("email_change_not_supported"),
                         QStringLiteral("Changing the email address is not available on this "
                                        "server"));
    const QJsonValue password = body.value(QStringLiteral("password"));
    QByteArray newHash;
    // A password that is absent or not a string is ignored, leaving the password unchanged.
    if (password.isString()) {
        const QString p = password.toString();
        if (const auto refusal = passwordRefusal(request, p))
            return *refusal;
        const QByteArray old = user.value(QStringLiteral("password_hash")).toString().toLatin1();
        // The new password is checked against the current hash, and reusing the current password
        // is refused with 422.
        if (Passwords::verify(old, p))
            return authError(request, 422, QStringLiteral("same_password"),
                             QStringLiteral("New password should be different from the old "
                                            "password."));
        // Hashing happens before the transaction opens, so the slow hash never runs inside it.
        newHash = Passwords::hash(p);
        if (newHash.isEmpty())
            throw std::runtime_error("password hashing failed");
    }
    const QJsonValue data = body.value(QStringLiteral("data"));
    // This check comes after hashing, but it still returns before any write, so an invalid data
    // value leaves both the password and the metadata untouched.
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        return authError(request, 400, QStringLiteral("validation_failed"),
                         QStringLiteral("data must be an object"));
    m_db.transaction([&] {
        const QString now = Clock::nowIso();
        if (!newHash.isEmpty()) {
            m_db.exec(QStringLiteral("UPDATE users SET password_hash = ?, updated_at = ? "
                                     "WHERE id = ?"),
                      {QString::fromLatin1(newHash), now, userId});
            // A new password ends every other session: whoever else held one is out.
            m_db.exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
                      {userId, sessionId});
            // Pending recovery tokens are deleted, so an older reset link cannot overwrite the new
            // password.
            m_db.exec(QStringLiteral("DELETE FROM one_time_tokens WHERE user_id = ? "
                                     "AND kind = 'recovery'"),
                      {userId});
        }
        if (data.isObject()) {
            QJsonObject metadata = user.value(QStringLiteral("user_metadata")).toObject();
            const QJsonObject changes = data.toObject();
            // The merge is shallow: null deletes a key, and any other value replaces it whole. For
            // example, {a:1,b:2} merged with {b:null,c:3} gives {a:1,c:3}.
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                if (it->isNull())
                    metadata.remove(it.key());
                else
                    metadata.insert(it.key(), *it);
            }
            m_db.exec(QStringLiteral("UPDATE users SET user_metadata = ?, updated_at = ? "
                                     "WHERE id = ?"),
                      {Database::jsonText(metadata), now, userId});
        }
    });
    // The row is re-read after the transaction, so the response shows the stored metadata and
    // timestamps.
    return HttpResponse::json(200, userJson(userRow(m_db, userId)));
}
