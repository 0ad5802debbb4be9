#pragma once

class Database;

// The bilingual demo community of `--seed demo`: members from many countries, questions with
// answers, comments, votes and accepted answers, dated opportunities and mentor offers, and
// rated projects. Loaded once, into an empty database (a restart with --seed demo keeps what
// is there). The members have no password: nobody can sign in as them.
namespace DemoSeed {

void run(Database &db);

} // namespace DemoSeed
