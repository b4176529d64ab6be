-- Local database, PostgreSQL: the branches of the branch look-up, the clients of the client
-- picker, and the Oracle routines that the default statement texts call.

CREATE TABLE IF NOT EXISTS FILIAL (
    CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,
    NMFILIAL VARCHAR(30)
);

CREATE TABLE IF NOT EXISTS CLIENTE (
    CDCLIENTE VARCHAR(21) NOT NULL PRIMARY KEY,
    NMRAZSOCCLIE VARCHAR(50)
);

-- NVL(a, b): a unless it is null, then b.
-- A statement parameter reaches the server untyped; beside a varchar column the varchar form
-- wins the overload resolution, and with nothing typed at all the text form does, so both are
-- declared and neither call needs a cast.
CREATE OR REPLACE FUNCTION NVL(A VARCHAR, B VARCHAR) RETURNS VARCHAR
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN COALESCE(A, B);

CREATE OR REPLACE FUNCTION NVL(A TEXT, B TEXT) RETURNS TEXT
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN COALESCE(A, B);

-- INSTR(haystack, needle): where needle starts in haystack, counted from 1; 0 when it is not
-- there; null when either is null (so a null parameter matches nothing through INSTR).
CREATE OR REPLACE FUNCTION INSTR(HAYSTACK VARCHAR, NEEDLE VARCHAR) RETURNS INTEGER
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN STRPOS(HAYSTACK, NEEDLE);

CREATE OR REPLACE FUNCTION INSTR(HAYSTACK TEXT, NEEDLE TEXT) RETURNS INTEGER
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN STRPOS(HAYSTACK, NEEDLE);
