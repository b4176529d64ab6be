-- Local database, SQLite: the branches of the branch look-up and the clients of the client picker.
-- SQLite keeps no routines: the framework runs the statements' NVL as SQLite's IFNULL, and
-- INSTR is built in.

CREATE TABLE IF NOT EXISTS FILIAL (
    CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,
    NMFILIAL VARCHAR(30)
);

CREATE TABLE IF NOT EXISTS CLIENTE (
    CDCLIENTE VARCHAR(21) NOT NULL PRIMARY KEY,
    NMRAZSOCCLIE VARCHAR(50)
);
