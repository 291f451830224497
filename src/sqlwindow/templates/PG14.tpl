%%%クエリ
【 SELECT 基本 】 検索の基本形
SELECT { 列 }, { 列 }
  FROM { スキーマ }.{ テーブル }
 WHERE { 条件 }
 ORDER BY { 列 };

【 SELECT 件数 】
SELECT count(*)
  FROM { スキーマ }.{ テーブル }
 WHERE { 条件 };

【 SELECT 集計 】 GROUP BY と HAVING
SELECT { 列 }, count(*), sum({ 数値列 })
  FROM { テーブル }
 GROUP BY { 列 }
HAVING count(*) > 1
 ORDER BY 2 DESC;

【 SELECT 結合 】 結合の種類は下に続く
SELECT a.{ 列 }, b.{ 列 }
  FROM { テーブル1 } a
  JOIN { テーブル2 } b ON b.{ キー } = a.{ キー };
-- 結合の種類: <JOIN 種類>

【 JOIN 種類 】
-- 内部結合          : JOIN ... ON
-- 左外部結合        : LEFT JOIN ... ON
-- 完全外部結合      : FULL JOIN ... ON
-- 直積              : CROSS JOIN
-- 相関サブクエリ結合: CROSS JOIN LATERAL (SELECT ...)

【 WITH 句 】 共通テーブル式
WITH { 名前 } AS (
    SELECT { 列 } FROM { テーブル } WHERE { 条件 }
)
SELECT * FROM { 名前 };

【 WITH RECURSIVE 】 階層をたどる
WITH RECURSIVE tree({ キー }, { 親キー }, depth) AS (
    SELECT { キー }, { 親キー }, 1 FROM { テーブル } WHERE { 親キー } IS NULL
    UNION ALL
    SELECT c.{ キー }, c.{ 親キー }, t.depth + 1
      FROM { テーブル } c JOIN tree t ON c.{ 親キー } = t.{ キー }
)
SELECT * FROM tree;

【 ウィンドウ関数 】 順位と累計
SELECT { 列 },
       row_number() OVER (PARTITION BY { 区分列 } ORDER BY { 列 }) AS rn,
       sum({ 数値列 }) OVER (PARTITION BY { 区分列 } ORDER BY { 列 }) AS running_total
  FROM { テーブル };

【 ページング 】
SELECT { 列 }
  FROM { テーブル }
 ORDER BY { キー }
 LIMIT { 件数 } OFFSET { 開始位置 };

%%%データ変更
【 INSERT 】
INSERT INTO { テーブル } ({ 列 }, { 列 })
VALUES ({ 値 }, { 値 });

【 INSERT SELECT 】
INSERT INTO { テーブル } ({ 列 })
SELECT { 列 } FROM { 元テーブル } WHERE { 条件 };

【 UPSERT 】 一意制約の衝突時に更新
INSERT INTO { テーブル } ({ キー }, { 列 })
VALUES ({ 値 }, { 値 })
ON CONFLICT ({ キー }) DO UPDATE SET { 列 } = EXCLUDED.{ 列 };

【 UPDATE 】
UPDATE { テーブル }
   SET { 列 } = { 値 }
 WHERE { 条件 };

【 UPDATE 結合 】 他の表の値で更新
UPDATE { テーブル } t
   SET { 列 } = s.{ 列 }
  FROM { 元テーブル } s
 WHERE s.{ キー } = t.{ キー };

【 DELETE 】
DELETE FROM { テーブル }
 WHERE { 条件 };

【 DELETE RETURNING 】 消した行を返す
DELETE FROM { テーブル }
 WHERE { 条件 }
RETURNING *;

【 COPY 出力 】 サーバーのファイルへ
COPY { テーブル } TO '{ ファイル }' WITH (FORMAT csv, HEADER true);

%%%定義
【 CREATE TABLE 】
CREATE TABLE { スキーマ }.{ テーブル } (
    id        bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    { 列 }    { 型 } NOT NULL,
    created   timestamptz NOT NULL DEFAULT now()
);

【 CREATE TABLE パーティション 】 範囲パーティション
CREATE TABLE { テーブル } (
    id      bigint NOT NULL,
    logged  date   NOT NULL
) PARTITION BY RANGE (logged);
CREATE TABLE { テーブル }_{ 年 } PARTITION OF { テーブル }
    FOR VALUES FROM ('{ 年 }-01-01') TO ('{ 翌年 }-01-01');

【 CREATE INDEX 】
CREATE INDEX { インデックス } ON { テーブル } ({ 列 });

【 CREATE INDEX CONCURRENTLY 】 書き込みを止めずに作成
CREATE INDEX CONCURRENTLY { インデックス } ON { テーブル } ({ 列 });

【 CREATE VIEW 】
CREATE OR REPLACE VIEW { ビュー } AS
SELECT { 列 } FROM { テーブル } WHERE { 条件 };

【 CREATE FUNCTION 】 PL/pgSQL の関数
CREATE OR REPLACE FUNCTION { 関数 }({ 引数 } { 型 })
RETURNS { 戻り値の型 }
LANGUAGE plpgsql
AS $$
BEGIN
    RETURN { 式 };
END
$$;

【 CREATE PROCEDURE 】
CREATE OR REPLACE PROCEDURE { プロシージャ }({ 引数 } { 型 })
LANGUAGE plpgsql
AS $$
BEGIN
    { 処理 };
    COMMIT;
END
$$;

【 CREATE TRIGGER 】 トリガー関数は <CREATE FUNCTION> を参考に
CREATE TRIGGER { トリガー }
BEFORE UPDATE ON { テーブル }
FOR EACH ROW EXECUTE FUNCTION { トリガー関数 }();

【 ALTER TABLE 列追加 】
ALTER TABLE { テーブル } ADD COLUMN { 列 } { 型 };

【 ALTER TABLE 外部キー 】
ALTER TABLE { テーブル }
  ADD CONSTRAINT { 制約 } FOREIGN KEY ({ 列 })
  REFERENCES { 参照テーブル } ({ 参照列 });

【 COMMENT 】
COMMENT ON TABLE { テーブル } IS '{ 説明 }';
COMMENT ON COLUMN { テーブル }.{ 列 } IS '{ 説明 }';

%%%管理
【 実行中の SQL 】
SELECT pid, usename, state, now() - query_start AS elapsed, query
  FROM pg_stat_activity
 WHERE state != 'idle'
 ORDER BY query_start;

【 SQL の取り消し 】 実行中の SQL は <実行中の SQL> で探す
SELECT pg_cancel_backend({ pid });

【 セッションの切断 】
SELECT pg_terminate_backend({ pid });

【 ロック待ち 】
SELECT pid, pg_blocking_pids(pid) AS blocked_by, wait_event_type, query
  FROM pg_stat_activity
 WHERE cardinality(pg_blocking_pids(pid)) > 0;

【 テーブルのサイズ 】
SELECT relname,
       pg_size_pretty(pg_total_relation_size(oid)) AS total
  FROM pg_class
 WHERE relkind IN ('r', 'p', 'm')
 ORDER BY pg_total_relation_size(oid) DESC
 LIMIT 20;

【 VACUUM ANALYZE 】
VACUUM (ANALYZE, VERBOSE) { テーブル };

【 実行計画 】 実際に実行して計測
EXPLAIN (ANALYZE, BUFFERS)
SELECT { 列 } FROM { テーブル } WHERE { 条件 };

【 権限の付与 】
GRANT SELECT, INSERT, UPDATE, DELETE ON { テーブル } TO { ロール };

%%%カタログ参照
【 テーブル一覧 】
SELECT table_schema, table_name
  FROM information_schema.tables
 WHERE table_type = 'BASE TABLE'
   AND table_schema NOT IN ('pg_catalog', 'information_schema')
 ORDER BY 1, 2;

【 列一覧 】
SELECT column_name, data_type, is_nullable, column_default
  FROM information_schema.columns
 WHERE table_schema = '{ スキーマ }' AND table_name = '{ テーブル }'
 ORDER BY ordinal_position;

【 インデックス一覧 】
SELECT indexname, indexdef
  FROM pg_indexes
 WHERE schemaname = '{ スキーマ }' AND tablename = '{ テーブル }';

【 関数のソース 】
SELECT pg_get_functiondef('{ スキーマ }.{ 関数 }'::regproc);

【 設定値 】
SELECT name, setting, unit, source
  FROM pg_settings
 WHERE name LIKE '%{ 名前 }%';

%%%PostgreSQL 14 の新機能
【 マルチ範囲型 】
SELECT '{[1,3), [7,9)}'::int4multirange @> 8;

【 再帰問合せの SEARCH 】 深さ優先の並び
WITH RECURSIVE tree(id, parent_id) AS (
    SELECT id, parent_id FROM { テーブル } WHERE parent_id IS NULL
    UNION ALL
    SELECT c.id, c.parent_id FROM { テーブル } c JOIN tree t ON c.parent_id = t.id
) SEARCH DEPTH FIRST BY id SET ordercol
SELECT * FROM tree ORDER BY ordercol;

【 date_bin 】 時刻を区間にまとめる
SELECT date_bin('15 minutes', { 時刻列 }, TIMESTAMP '2000-01-01'), count(*)
  FROM { テーブル }
 GROUP BY 1 ORDER BY 1;

【 jsonb の添字 】
SELECT { jsonb列 }['{ キー }'] FROM { テーブル };
UPDATE { テーブル } SET { jsonb列 }['{ キー }'] = '"{ 値 }"';

【 CREATE OR REPLACE TRIGGER 】
CREATE OR REPLACE TRIGGER { トリガー }
AFTER INSERT ON { テーブル }
FOR EACH ROW EXECUTE FUNCTION { トリガー関数 }();

【 DETACH PARTITION CONCURRENTLY 】
ALTER TABLE { テーブル } DETACH PARTITION { パーティション } CONCURRENTLY;

【 COPY の進捗 】
SELECT * FROM pg_stat_progress_copy;

