-- Indexes the communicator's queries use on every document, for databases made before they were
-- part of orvalia.sql. Each is created only when no index of its table starts with its column,
-- so the script can run on any database, as often as wanted:
--   isql-fb -user SYSDBA <database> -i data/schema/indices.sql
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES I
                  JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME
                  WHERE I.RDB$RELATION_NAME = 'NF' AND S.RDB$FIELD_NAME = 'IDNFBASEADA'
                    AND S.RDB$FIELD_POSITION = 0)) THEN
    EXECUTE STATEMENT 'CREATE INDEX IX_NF_IDNFBASEADA ON NF (IDNFBASEADA)';
END^
SET TERM ; ^
COMMIT;
