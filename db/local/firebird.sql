-- Local database, Firebird 3 (database character set UTF8): the branches of the branch look-up,
-- the clients of the client picker, and the routines that the InterBase statement texts call.
-- The procedure bodies hold semicolons, hence SET TERM; isql-fb reads this file as it is.
-- Text columns are VARCHAR: CHAR would hand the values back padded with blanks.

CREATE TABLE FILIAL (
    CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,
    NMFILIAL VARCHAR(30)
);

CREATE TABLE CLIENTE (
    CDCLIENTE VARCHAR(21) NOT NULL PRIMARY KEY,
    NMRAZSOCCLIE VARCHAR(50)
);

SET TERM ^ ;

-- PARAM(p): one row whose column PARAM holds p. Joined in a FROM clause it gives a statement
-- parameter a declared type and a name, so the WHERE clause can test it for null.
-- 8191 characters is the longest UTF8 VARCHAR: room for long client lists.
CREATE OR ALTER PROCEDURE PARAM (P VARCHAR(8191))
RETURNS (PARAM VARCHAR(8191))
AS
BEGIN
    PARAM = :P;
    SUSPEND;
END^

-- NVLSTR(a, b): a unless it is null, then b.
CREATE OR ALTER FUNCTION NVLSTR (A VARCHAR(8191), B VARCHAR(8191))
RETURNS VARCHAR(8191)
DETERMINISTIC
AS
BEGIN
    RETURN COALESCE(:A, :B);
END^

-- INSTR(haystack, needle): where needle starts in haystack, counted from 1; 0 when it is not
-- there; null when either is null.
CREATE OR ALTER FUNCTION INSTR (HAYSTACK VARCHAR(8191), NEEDLE VARCHAR(8191))
RETURNS INTEGER
DETERMINISTIC
AS
BEGIN
    RETURN POSITION(:NEEDLE IN :HAYSTACK);
END^

SET TERM ; ^
