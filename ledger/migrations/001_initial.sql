-- The address ledger: jobs, the page addresses given out to them, and the pages printed with their
-- pattern areas. The same text runs on SQLite and PostgreSQL.
CREATE TABLE ledger_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    application TEXT NOT NULL,
    revision BIGINT NOT NULL
);
INSERT INTO ledger_state (id, application, revision) VALUES (1, 'dotra-ledger', 0);

CREATE TABLE jobs (
    id BIGINT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created TEXT NOT NULL
);

-- Where the next allocation in a segment starts: the slot number of the page in the template's page
-- order, and the page size it was counted with.
CREATE TABLE segment_cursors (
    segment INTEGER PRIMARY KEY,
    next_slot BIGINT NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    pages INTEGER NOT NULL
);

-- Every address the ledger knows: given out to a job (allocated), given back (released; never given
-- out again), or printed without having been given out (printed).
CREATE TABLE addresses (
    address TEXT PRIMARY KEY,
    segment INTEGER NOT NULL,
    slot BIGINT,
    job_id BIGINT REFERENCES jobs (id),
    state TEXT NOT NULL CHECK (state IN ('allocated', 'released', 'printed')),
    x BIGINT NOT NULL,
    y BIGINT NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL
);
CREATE INDEX addresses_job ON addresses (job_id);

-- A printed page: its document, its address and the pattern rectangle of its page (x, y: the top-left
-- point of the page, window_left and window_top: where the page's own pattern area starts in it).
CREATE TABLE pages (
    id BIGINT PRIMARY KEY,
    address TEXT NOT NULL,
    job_id BIGINT REFERENCES jobs (id),
    title TEXT NOT NULL,
    file TEXT NOT NULL,
    page_number INTEGER NOT NULL,
    x BIGINT NOT NULL,
    y BIGINT NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    window_left INTEGER NOT NULL,
    window_top INTEGER NOT NULL,
    width_mm DOUBLE PRECISION NOT NULL,
    height_mm DOUBLE PRECISION NOT NULL,
    recorded TEXT NOT NULL
);
CREATE INDEX pages_address ON pages (address);

-- The pattern areas of a printed page: kind (the element), name, the pattern rectangle, and where its
-- top-left corner lies on the page (millimetres from the page's top-left corner).
CREATE TABLE elements (
    page_id BIGINT NOT NULL REFERENCES pages (id),
    seq INTEGER NOT NULL,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    x BIGINT NOT NULL,
    y BIGINT NOT NULL,
    width BIGINT NOT NULL,
    height BIGINT NOT NULL,
    left_mm DOUBLE PRECISION NOT NULL,
    top_mm DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (page_id, seq)
);
