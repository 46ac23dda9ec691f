-- The schema that version 7 of the service leaves in its files, as SQLite lists it.
CREATE TABLE books (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    jzbname    TEXT NOT NULL,
    jzbother   TEXT NOT NULL DEFAULT '',
    jzbsort    INTEGER NOT NULL DEFAULT 0,
    UNIQUE (owner_id, jzbnum)
);
CREATE TABLE book_members (
    book_id    INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    UNIQUE (book_id, user_id)
);
CREATE TABLE journal (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),
    jid        TEXT NOT NULL DEFAULT '',
    jdate      TEXT NOT NULL,
    jleixing   TEXT NOT NULL DEFAULT '',
    jbank      TEXT NOT NULL DEFAULT '',
    jmoney     INTEGER NOT NULL,                     -- cents; expenses negative
    jcom       TEXT NOT NULL DEFAULT '',
    jxiangmu   TEXT NOT NULL DEFAULT '',
    jmark      TEXT NOT NULL DEFAULT '',
    jother1    TEXT NOT NULL DEFAULT '',
    jother2    TEXT NOT NULL DEFAULT '',
    jpicjson   TEXT NOT NULL DEFAULT '[]',
    jfid       TEXT NOT NULL DEFAULT '',             -- yid of the settled receivable/payable
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL
, fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL);
CREATE INDEX journal_by_jfid ON journal(owner_id, jfid);
CREATE TABLE fenlei (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    ftype      TEXT NOT NULL,                        -- kind of list, such as "srleixing"
    fname      TEXT NOT NULL,
    fuser      TEXT NOT NULL
);
CREATE INDEX fenlei_by_kind ON fenlei(owner_id, jzbnum, ftype);
CREATE TABLE meta (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL
);
CREATE INDEX journal_by_book ON journal(owner_id, jzbnum, fs2z, jdate, id, jmoney, jid, jleixing, jbank, jcom,
                                        jxiangmu, jmark, jother1, jother2, fname);
CREATE TABLE IF NOT EXISTS "ysyf" (
    id         INTEGER PRIMARY KEY,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL CHECK (fs2z IN ('sr', 'zc')),  -- receivable or payable
    yid        TEXT NOT NULL,
    ydate      TEXT NOT NULL,
    ylastdate  TEXT NOT NULL,
    yleixing   TEXT NOT NULL DEFAULT '',
    ycom       TEXT NOT NULL DEFAULT '',
    ymoney     INTEGER NOT NULL,                     -- cents
    yxiangmu   TEXT NOT NULL DEFAULT '',
    ypeople    TEXT NOT NULL DEFAULT '',
    yother1    TEXT NOT NULL DEFAULT '',
    ypicjson   TEXT NOT NULL DEFAULT '[]',
    fuser      TEXT NOT NULL,
    fname      TEXT NOT NULL DEFAULT '',
    created    TEXT NOT NULL, fuser_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    UNIQUE (owner_id, jzbnum, yid)
);
CREATE INDEX ysyf_by_book ON ysyf(owner_id, jzbnum, fs2z, ydate);
CREATE INDEX journal_by_maker ON journal(fuser_id);
CREATE INDEX ysyf_by_maker ON ysyf(fuser_id);
CREATE TABLE IF NOT EXISTS "users" (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    suser      TEXT NOT NULL UNIQUE COLLATE NOCASE,  -- login name
    sname      TEXT NOT NULL DEFAULT '',             -- the person's name
    pwhash     TEXT NOT NULL,                        -- PBKDF2 record
    email      TEXT NOT NULL DEFAULT '',             -- security e-mail
    parent_id  INTEGER REFERENCES users(id) ON DELETE CASCADE, -- NULL: administrator
    sauth      TEXT NOT NULL DEFAULT 'x',            -- sub-user rights codes joined with ",", "x" for none
    qd         TEXT NOT NULL DEFAULT '',             -- channel tag at sign-up
    created    TEXT NOT NULL
);
CREATE INDEX users_by_parent ON users(parent_id);
CREATE TABLE IF NOT EXISTS "sessions" (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    token_hash TEXT NOT NULL UNIQUE,                 -- SHA-256 of the token
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created    INTEGER NOT NULL,
    last_used  INTEGER NOT NULL DEFAULT 0            -- seconds since the epoch
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE INDEX sessions_by_last_use ON sessions(last_used);
CREATE TABLE IF NOT EXISTS "pictures" (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    xfile      TEXT NOT NULL UNIQUE,                 -- object path on the picture service
    stored     TEXT NOT NULL,                        -- file name in the data folder
    bytes      INTEGER NOT NULL,
    created    TEXT NOT NULL,                        -- local time of the last write
    user_id    INTEGER REFERENCES users(id) ON DELETE SET NULL, -- who uploaded it
    held_kind  TEXT CHECK (held_kind IN ('journal', 'ysyf')),   -- the holding entry; NULL while fresh
    held_id    INTEGER,
    jzbnum     TEXT,                                 -- the holding entry's book
    written    INTEGER NOT NULL DEFAULT 0,           -- seconds since the epoch of the last write
    CHECK ((held_kind IS NULL) = (held_id IS NULL))
);
CREATE INDEX pictures_by_holder ON pictures(held_kind, held_id);
CREATE INDEX pictures_by_book ON pictures(owner_id, jzbnum);
CREATE INDEX pictures_fresh ON pictures(written) WHERE held_kind IS NULL;
CREATE TABLE journal_search (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    jdate      TEXT NOT NULL,
    id         INTEGER NOT NULL,
    jmoney     INTEGER NOT NULL,
    jtext      TEXT NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, fs2z, jdate, id)
) WITHOUT ROWID;
CREATE TABLE journal_days (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    jdate      TEXT NOT NULL,
    n          INTEGER NOT NULL,
    total      INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, fs2z, jdate)
) WITHOUT ROWID;
CREATE TABLE journal_groups (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    kind       TEXT NOT NULL,                        -- the grouping column's name
    gkey       TEXT NOT NULL,                        -- its value
    jdate      TEXT NOT NULL,
    fs2z       TEXT NOT NULL,
    n          INTEGER NOT NULL,
    total      INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum, kind, gkey, jdate, fs2z)
) WITHOUT ROWID;
CREATE TABLE book_writes (
    owner_id   INTEGER NOT NULL,
    jzbnum     TEXT NOT NULL,
    generation INTEGER NOT NULL,
    PRIMARY KEY (owner_id, jzbnum)
) WITHOUT ROWID;
CREATE TRIGGER journal_kept_insert AFTER INSERT ON journal BEGIN
INSERT INTO journal_search (owner_id, jzbnum, fs2z, jdate, id, jmoney, jtext) VALUES (new.owner_id, new.jzbnum, new.fs2z, new.jdate, new.id, new.jmoney, new.jid || X'00' || new.jleixing || X'00' || new.jbank || X'00' || new.jcom || X'00' || new.jxiangmu || X'00' || new.jmark || X'00' || new.jother1 || X'00' || new.jother2 || X'00' || new.fname);
INSERT INTO journal_days (owner_id, jzbnum, fs2z, jdate, n, total) VALUES (new.owner_id, new.jzbnum, new.fs2z, new.jdate, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jleixing', new.jleixing, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jbank', new.jbank, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jcom', new.jcom, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jmark', new.jmark, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jxiangmu', new.jxiangmu, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (new.owner_id, new.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
CREATE TRIGGER journal_kept_delete AFTER DELETE ON journal BEGIN
DELETE FROM journal_search WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND id = old.id;
UPDATE journal_days SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate;
DELETE FROM journal_days WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jleixing' AND gkey = old.jleixing;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jleixing' AND gkey = old.jleixing AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jbank' AND gkey = old.jbank;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jbank' AND gkey = old.jbank AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jcom' AND gkey = old.jcom;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jcom' AND gkey = old.jcom AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jmark' AND gkey = old.jmark;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jmark' AND gkey = old.jmark AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jxiangmu' AND gkey = old.jxiangmu;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jxiangmu' AND gkey = old.jxiangmu AND n = 0;
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (old.owner_id, old.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
CREATE TRIGGER journal_kept_update AFTER UPDATE ON journal BEGIN
DELETE FROM journal_search WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND id = old.id;
UPDATE journal_days SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate;
DELETE FROM journal_days WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jleixing' AND gkey = old.jleixing;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jleixing' AND gkey = old.jleixing AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jbank' AND gkey = old.jbank;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jbank' AND gkey = old.jbank AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jcom' AND gkey = old.jcom;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jcom' AND gkey = old.jcom AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jmark' AND gkey = old.jmark;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jmark' AND gkey = old.jmark AND n = 0;
UPDATE journal_groups SET n = n - 1, total = total - old.jmoney WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jxiangmu' AND gkey = old.jxiangmu;
DELETE FROM journal_groups WHERE owner_id = old.owner_id AND jzbnum = old.jzbnum AND fs2z = old.fs2z AND jdate = old.jdate AND kind = 'jxiangmu' AND gkey = old.jxiangmu AND n = 0;
INSERT INTO journal_search (owner_id, jzbnum, fs2z, jdate, id, jmoney, jtext) VALUES (new.owner_id, new.jzbnum, new.fs2z, new.jdate, new.id, new.jmoney, new.jid || X'00' || new.jleixing || X'00' || new.jbank || X'00' || new.jcom || X'00' || new.jxiangmu || X'00' || new.jmark || X'00' || new.jother1 || X'00' || new.jother2 || X'00' || new.fname);
INSERT INTO journal_days (owner_id, jzbnum, fs2z, jdate, n, total) VALUES (new.owner_id, new.jzbnum, new.fs2z, new.jdate, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jleixing', new.jleixing, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jbank', new.jbank, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jcom', new.jcom, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jmark', new.jmark, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO journal_groups (owner_id, jzbnum, kind, gkey, jdate, fs2z, n, total) VALUES (new.owner_id, new.jzbnum, 'jxiangmu', new.jxiangmu, new.jdate, new.fs2z, 1, new.jmoney) ON CONFLICT DO UPDATE SET n = n + 1, total = total + excluded.total;
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (old.owner_id, old.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (new.owner_id, new.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
CREATE TRIGGER ysyf_written_INSERT AFTER INSERT ON ysyf BEGIN
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (new.owner_id, new.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
CREATE TRIGGER ysyf_written_DELETE AFTER DELETE ON ysyf BEGIN
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (old.owner_id, old.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
CREATE TRIGGER ysyf_written_UPDATE AFTER UPDATE ON ysyf BEGIN
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (new.owner_id, new.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
INSERT INTO book_writes (owner_id, jzbnum, generation) VALUES (old.owner_id, old.jzbnum, 1) ON CONFLICT DO UPDATE SET generation = generation + 1;
END;
