// Questions, answers, votes, acceptance and comments.

#include "api/api_service.h"

#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"
#include "core/schema.h"
#include "core/text_rules.h"

#include <QJsonDocument>

namespace {

// The profile fields shown on every author card in this file.
const QStringList kAuthorCard = {QStringLiteral("username"), QStringLiteral("avatar_url"),
                                 QStringLiteral("verified_until"), QStringLiteral("country")};

// SELECT `columns` of `table` (aliased `alias`) with its author's card as `profiles`.
QString withAuthor(const QString &columns, const QString &table, const QString &alias)
{
    // The alias appears both in FROM and in the join on its author_id. The LEFT JOIN keeps content
    // whose author profile is missing, and the trailing space lets callers append "WHERE ...".
    return QStringLiteral("SELECT %1, %2 AS profiles FROM %3 %4 "
                          "LEFT JOIN profiles p ON p.id = %4.author_id ")
        .arg(columns, profileCardSql(QStringLiteral("p"), kAuthorCard), table, alias);
}

QString questionSelect()
{
    // score is the sum of the votes on all of the question's answers, not on the question itself:
    // two answers at +3 and -1 give 2. A question with no votes gets 0 through COALESCE.
    return withAuthor(
        QStringLiteral(
            "q.id, q.title, q.body, q.tags, q.author_id, q.accepted_answer_id, "
            "q.created_at, q.updated_at, "
            "(SELECT COUNT(*) FROM answers a WHERE a.question_id = q.id) AS answers_count, "
            "(SELECT COALESCE(SUM(v.value), 0) FROM votes v JOIN answers a "
            " ON a.id = v.answer_id WHERE a.question_id = q.id) AS score"),
        QStringLiteral("questions"), QStringLiteral("q"));
}

QString answerSelect()
{
    // An answer's score is the sum of its own votes, or 0 when it has none.
    return withAuthor(
        QStringLiteral("a.id, a.question_id, a.body, a.author_id, a.created_at, a.updated_at, "
                       "(SELECT COALESCE(SUM(v.value), 0) FROM votes v WHERE v.answer_id = a.id) "
                       "AS score"),
        QStringLiteral("answers"), QStringLiteral("a"));
}

QString commentSelect()
{
    return withAuthor(QStringLiteral("c.id, c.question_id, c.answer_id, c.body, c.author_id, "
                                     "c.created_at, c.updated_at"),
                      QStringLiteral("comments"), QStringLiteral("c"));
}

QString questionSearch(const QString &title, const QString &body, const QJsonArray &tags)
{
    // The title, the body and each tag go to Schema::searchText. The result is stored in q.search,
    // so askQuestion and editQuestion must recompute it whenever any of the three changes, or
    // listQuestions would match stale text.
    QStringList parts{title, body};
    for (const QJsonValue &t : tags)
        parts.append(t.toString());
    return Schema::searchText(parts);
}

} // namespace

ApiService::Result ApiService::listQuestions(const ApiCall &call)
{
    // The sort defaults to new, and only the four listed values pass.
    const QString sort = call.http.query(QStringLiteral("sort"), QStringLiteral("new"));
    if (sort != QLatin1String("new") && sort != QLatin1String("top") &&
        sort != QLatin1String("unanswered") && sort != QLatin1String("solved"))
        call.invalid(QStringLiteral("Tri inconnu : utilise new, top, unanswered ou solved."),
                     QStringLiteral("Unknown sort: use new, top, unanswered or solved."));
    const Page page = Page::from(call, 20, 100);

    // The block filter's placeholder is first in the WHERE clause, so the viewer must be the first
    // bind.
    QStringList where{notBlockedSql(QStringLiteral("q.author_id"))};
    QVariantList binds{call.viewer()};
    // Each word of the search must appear in the title, the body or the tags; the words are
    // bound values, folded like the stored search text.
    const QStringList words = TextRules::fold(call.http.query(QStringLiteral("q")))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                  .mid(0, 12);
    // At most 12 words are used, each adding one more AND condition. likeEscape prepares the word
    // for the ESCAPE '\\' clause so that wildcard characters in it match literally, and the
    // surrounding % lets the word match anywhere in the text.
    for (const QString &w : words) {
        where.append(QStringLiteral("q.search LIKE ? ESCAPE '\\'"));
        binds.append(QLatin1Char('%') + TextRules::likeEscape(w) + QLatin1Char('%'));
    }
    // The tag is normalised with normTag and must equal one element of the question's tag array
    // exactly; json_each expands that array.
    const QString tag = TextRules::normTag(call.http.query(QStringLiteral("tag")));
    if (!tag.isEmpty()) {
        where.append(
            QStringLiteral("EXISTS (SELECT 1 FROM json_each(q.tags) j WHERE j.value = ?)"));
        binds.append(tag);
    }
    const QString country = call.http.query(QStringLiteral("country")).trimmed();
    // A country that Countries::find knows is matched by code against the author's profile (alias
    // p from withAuthor). Any other text falls back to an exact match on the stored country name.
    if (!country.isEmpty()) {
        // Questions belong to their author's country.
        if (const auto c = Countries::find(country)) {
            where.append(QStringLiteral("p.country_code = ?"));
            binds.append(c->code);
        } else {
            where.append(QStringLiteral("p.country = ?"));
            binds.append(country);
        }
    }
    // unanswered keeps questions with no answer rows at all, and solved keeps those with an
    // accepted answer. Both can combine with the search, tag and country filters.
    if (sort == QLatin1String("unanswered"))
        where.append(
            QStringLiteral("NOT EXISTS (SELECT 1 FROM answers a WHERE a.question_id = q.id)"));
    else if (sort == QLatin1String("solved"))
        where.append(QStringLiteral("q.accepted_answer_id IS NOT NULL"));
    // top orders by the summed answer score from questionSelect, with the newest first among equal
    // scores.
    const QString order = sort == QLatin1String("top")
                              ? QStringLiteral("score DESC, q.created_at DESC, q.id DESC")
                              : QStringLiteral("q.created_at DESC, q.id DESC");
    // The limit and offset are appended last to match the final two placeholders.
    binds << page.limit << page.offset;
    QJsonArray out;
    for (const QJsonObject &row : m_db.rows(
             questionSelect() + QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) +
                 QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ? OFFSET ?"),
             binds))
        out.append(row);
    return {200, out};
}

ApiService::Result ApiService::getQuestion(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    const QString viewer = call.viewer();
    // A question by a member the viewer blocked is as good as gone for them.
    const auto question = m_db.row(questionSelect() + QStringLiteral("WHERE q.id = ? AND ") +
                                       notBlockedSql(QStringLiteral("q.author_id")),
                                   {id, viewer});
    if (!question)
        call.notFound();
    // The accepted answer is sorted first because (a.id = ?) is 1 for it. When none is accepted, 0
    // is bound, and the order falls to score, then oldest first.
    const QJsonValue accepted = question->value(QStringLiteral("accepted_answer_id"));
    QJsonArray answers;
    for (const QJsonObject &a :
         m_db.rows(answerSelect() + QStringLiteral("WHERE a.question_id = ? AND ") +
                       notBlockedSql(QStringLiteral("a.author_id")) +
                       QStringLiteral(" ORDER BY (a.id = ?) DESC, score DESC, a.created_at, a.id"),
                   {id, viewer, accepted.isNull() ? QVariant(0) : QVariant(accepted.toInteger())}))
        answers.append(a);
    QJsonArray comments;
    // Every comment of the thread, on the question and on its answers, comes back in one list
    // oldest first, since answer comments also carry the question_id; clients tell them apart by
    // answer_id.
    for (const QJsonObject &c :
         m_db.rows(commentSelect() + QStringLiteral("WHERE c.question_id = ? AND ") +
                       notBlockedSql(QStringLiteral("c.author_id")) +
                       QStringLiteral(" ORDER BY c.created_at, c.id"),
                   {id, viewer}))
        comments.append(c);
    QJsonObject bundle{{QStringLiteral("question"), *question},
                       {QStringLiteral("answers"), answers},
                       {QStringLiteral("comments"), comments}};
    // my_votes is only added for a signed-in viewer. Its keys are answer ids as strings because
    // JSON object keys are strings, for example {"12": 1, "15": -1}.
    if (!viewer.isEmpty()) {
        QJsonObject votes;
        for (const QJsonObject &v : m_db.rows(
                 QStringLiteral("SELECT v.answer_id, v.value FROM votes v JOIN answers a ON "
                                "a.id = v.answer_id WHERE a.question_id = ? AND v.user_id = ?"),
                 {id, viewer}))
            votes.insert(QString::number(v.value(QStringLiteral("answer_id")).toInteger()),
                         v.value(QStringLiteral("value")));
        bundle.insert(QStringLiteral("my_votes"), votes);
    }
    return {200, bundle};
}

ApiService::Result ApiService::askQuestion(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    // These bounds match the ones editQuestion applies when the key is present.
    const QString title = f.text(QStringLiteral("title"), 10, 150, true, QStringLiteral("Titre"),
                                 QStringLiteral("Title"));
    const QString body = f.text(QStringLiteral("body"), 20, 20000, true, QStringLiteral("Détails"),
                                QStringLiteral("Details"));
    const QJsonArray tags =
        f.tags(QStringLiteral("tags"), 5, QStringLiteral("Tags"), QStringLiteral("Tags"));
    const QString now = Clock::nowIso();
    // The search text is computed from the same title, body and tags being stored.
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO questions (author_id, title, body, tags, search, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {me, title, body, Database::jsonText(tags), questionSearch(title, body, tags), now, now});
    return {201, *m_db.row(questionSelect() + QStringLiteral("WHERE q.id = ?"), {id})};
}

ApiService::Result ApiService::editQuestion(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    // The current row is read only after the author check.
    requireAuthor(call, QStringLiteral("questions"), id);
    const QJsonObject current =
        *m_db.row(QStringLiteral("SELECT title, body, tags FROM questions WHERE id = ?"), {id});
    const Fields f(call, call.object());
    // Keys missing from the body keep their stored values, yet search and updated_at are always
    // rewritten, so sending only tags still refreshes the search text with the old title and body.
    const QString title = f.has(QStringLiteral("title"))
                              ? f.text(QStringLiteral("title"), 10, 150, true,
                                       QStringLiteral("Titre"), QStringLiteral("Title"))
                              : current.value(QStringLiteral("title")).toString();
    const QString body = f.has(QStringLiteral("body"))
                             ? f.text(QStringLiteral("body"), 20, 20000, true,
                                      QStringLiteral("Détails"), QStringLiteral("Details"))
                             : current.value(QStringLiteral("body")).toString();
    const QJsonArray tags =
        f.has(QStringLiteral("tags"))
            ? f.tags(QStringLiteral("tags"), 5, QStringLiteral("Tags"), QStringLiteral("Tags"))
            : current.value(QStringLiteral("tags")).toArray();
    m_db.exec(QStringLiteral("UPDATE questions SET title = ?, body = ?, tags = ?, search = ?, "
                             "updated_at = ? WHERE id = ?"),
              {title, body, Database::jsonText(tags), questionSearch(title, body, tags),
               Clock::nowIso(), id});
    return {200, *m_db.row(questionSelect() + QStringLiteral("WHERE q.id = ?"), {id})};
}

ApiService::Result ApiService::deleteQuestion(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    requireAuthor(call, QStringLiteral("questions"), id);
    m_db.exec(QStringLiteral("DELETE FROM questions WHERE id = ?"), {id});
    return {204, std::nullopt};
}

QJsonObject ApiService::answerRecord(qint64 id)
{
    // Returns an empty object when no answer has that id.
    return m_db.row(answerSelect() + QStringLiteral("WHERE a.id = ?"), {id})
        .value_or(QJsonObject());
}

QJsonObject ApiService::commentRecord(qint64 id)
{
    // Returns an empty object when no comment has that id.
    return m_db.row(commentSelect() + QStringLiteral("WHERE c.id = ?"), {id})
        .value_or(QJsonObject());
}

ApiService::Result ApiService::postAnswer(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const qint64 questionId = *f.id(QStringLiteral("question_id"), true);
    const QString body = f.text(QStringLiteral("body"), 5, 20000, true, QStringLiteral("Réponse"),
                                QStringLiteral("Answer"));
    // The question's author is looked up before the insert, and the notification about the new
    // answer goes to that author.
    const QString questionAuthor = authorOf(call, QStringLiteral("questions"), questionId);
    const QString now = Clock::nowIso();
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO answers (question_id, author_id, body, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {questionId, me, body, now, now});
    notify(questionAuthor, me, QStringLiteral("answer"), questionId, id, std::nullopt);
    return {201, answerRecord(id)};
}

ApiService::Result ApiService::editAnswer(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    // Only the body can change, with the same bounds as in postAnswer.
    requireAuthor(call, QStringLiteral("answers"), id);
    const Fields f(call, call.object());
    const QString body = f.text(QStringLiteral("body"), 5, 20000, true, QStringLiteral("Réponse"),
                                QStringLiteral("Answer"));
    m_db.exec(QStringLiteral("UPDATE answers SET body = ?, updated_at = ? WHERE id = ?"),
              {body, Clock::nowIso(), id});
    return {200, answerRecord(id)};
}

ApiService::Result ApiService::deleteAnswer(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    requireAuthor(call, QStringLiteral("answers"), id);
    // The question's accepted_answer_id falls back to null by its foreign key.
    m_db.exec(QStringLiteral("DELETE FROM answers WHERE id = ?"), {id});
    return {204, std::nullopt};
}

ApiService::Result ApiService::acceptAnswer(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const qint64 questionId = *f.id(QStringLiteral("question_id"), true);
    // answer_id is optional: leaving it out clears the acceptance.
    const std::optional<qint64> answerId = f.id(QStringLiteral("answer_id"), false);
    const auto question =
        m_db.row(QStringLiteral("SELECT author_id, accepted_answer_id FROM questions WHERE id = ?"),
                 {questionId});
    if (!question)
        call.notFound();
    // Only the question's author may accept or withdraw.
    if (question->value(QStringLiteral("author_id")).toString() != me)
        call.forbidden();
    const QJsonValue current = question->value(QStringLiteral("accepted_answer_id"));
    qint64 target = 0; // 0: no accepted answer
    QString answerAuthor;
    if (answerId) {
        const auto answer = m_db.row(
            QStringLiteral("SELECT author_id, question_id FROM answers WHERE id = ?"), {*answerId});
        if (!answer)
            call.notFound();
        // An answer from another question is rejected even though the id exists.
        if (answer->value(QStringLiteral("question_id")).toInteger() != questionId)
            call.invalid(QStringLiteral("Cette réponse n’appartient pas à cette question."),
                         QStringLiteral("This answer does not belong to this question."));
        answerAuthor = answer->value(QStringLiteral("author_id")).toString();
        // Accepting the accepted answer again withdraws the acceptance.
        if (current.isNull() || current.toInteger() != *answerId)
            target = *answerId;
    }
    // 0 is written as SQL NULL.
    m_db.exec(QStringLiteral("UPDATE questions SET accepted_answer_id = ? WHERE id = ?"),
              {target ? QVariant(target) : QVariant(), questionId});
    // A notification goes out only when an answer becomes accepted, never on withdrawal.
    if (target)
        notify(answerAuthor, me, QStringLiteral("accepted"), questionId, target, std::nullopt);
    return {200, QJsonObject{{QStringLiteral("question_id"), questionId},
                             {QStringLiteral("accepted_answer_id"),
                              target ? QJsonValue(target) : QJsonValue(QJsonValue::Null)}}};
}

ApiService::Result ApiService::voteAnswer(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const qint64 answerId = *f.id(QStringLiteral("answer_id"), true);
    // value must be -1, 0 or 1, and 0 withdraws the vote.
    const qint64 value = *f.integer(QStringLiteral("value"), -1, 1, true, QStringLiteral("Vote"),
                                    QStringLiteral("Vote"));
    const auto answer = m_db.row(
        QStringLiteral("SELECT author_id, question_id FROM answers WHERE id = ?"), {answerId});
    if (!answer)
        call.notFound();
    const QString author = answer->value(QStringLiteral("author_id")).toString();
    // Voting on one's own answer is refused with 403.
    if (author == me)
        throw ApiError(403, QStringLiteral("interdit"),
                       call.tr(QStringLiteral("Tu ne peux pas voter pour ta propre réponse."),
                               QStringLiteral("You cannot vote on your own answer.")));
    // With no existing vote the scalar yields no value, and toInt turns it into 0.
    const int previous = m_db.scalar(QStringLiteral("SELECT value FROM votes WHERE answer_id = ? "
                                                    "AND user_id = ?"),
                                     {answerId, me})
                             .toInt();
    if (value == 0) {
        m_db.exec(QStringLiteral("DELETE FROM votes WHERE answer_id = ? AND user_id = ?"),
                  {answerId, me});
    } else {
        // A repeat vote changes only the value; created_at stays from the first vote.
        m_db.exec(QStringLiteral("INSERT INTO votes (answer_id, user_id, value, created_at) "
                                 "VALUES (?, ?, ?, ?) ON CONFLICT (answer_id, user_id) "
                                 "DO UPDATE SET value = excluded.value"),
                  {answerId, me, value, Clock::nowIso()});
    }
    // The author is notified only when the vote becomes +1: a repeated +1 sends nothing, while a
    // change from -1 or from no vote to +1 does.
    if (value == 1 && previous != 1)
        notify(author, me, QStringLiteral("vote"),
               answer->value(QStringLiteral("question_id")).toInteger(), answerId, std::nullopt);
    // The score is recomputed after the change, so the response matches the stored votes.
    const qint64 score = m_db.scalar(QStringLiteral("SELECT COALESCE(SUM(value), 0) FROM votes "
                                                    "WHERE answer_id = ?"),
                                     {answerId})
                             .toLongLong();
    return {200, QJsonObject{{QStringLiteral("answer_id"), answerId},
                             {QStringLiteral("value"), value},
                             {QStringLiteral("score"), score}}};
}

ApiService::Result ApiService::postComment(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const qint64 questionId = *f.id(QStringLiteral("question_id"), true);
    const std::optional<qint64> answerId = f.id(QStringLiteral("answer_id"), false);
    const QString body = f.text(QStringLiteral("body"), 2, 600, true, QStringLiteral("Commentaire"),
                                QStringLiteral("Comment"));
    // The notification goes to the question's author unless the comment targets an answer, in
    // which case it goes to that answer's author.
    QString target = authorOf(call, QStringLiteral("questions"), questionId);
    if (answerId) {
        const auto answer = m_db.row(
            QStringLiteral("SELECT author_id, question_id FROM answers WHERE id = ?"), {*answerId});
        if (!answer)
            call.notFound();
        // The answer must belong to the given question, the same rule as in acceptAnswer.
        if (answer->value(QStringLiteral("question_id")).toInteger() != questionId)
            call.invalid(QStringLiteral("Cette réponse n’appartient pas à cette question."),
                         QStringLiteral("This answer does not belong to this question."));
        target = answer->value(QStringLiteral("author_id")).toString();
    }
    const QString now = Clock::nowIso();
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO comments (question_id, answer_id, author_id, body, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
        {questionId, answerId ? QVariant(*answerId) : QVariant(), me, body, now, now});
    // The comment id is passed with the notification, together with the question id and the
    // optional answer id.
    notify(target, me, QStringLiteral("comment"), questionId, answerId, id);
    return {201, commentRecord(id)};
}

ApiService::Result ApiService::deleteComment(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    // Only the comment's author may delete it.
    requireAuthor(call, QStringLiteral("comments"), id);
    m_db.exec(QStringLiteral("DELETE FROM comments WHERE id = ?"), {id});
    return {204, std::nullopt};
}
