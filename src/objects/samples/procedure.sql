-- プロシージャのサンプル
-- 在庫を引き当て、足りなければ例外にします。

CREATE OR REPLACE PROCEDURE sales.reserve_stock(p_item_id integer, p_quantity integer)
LANGUAGE plpgsql
AS $$
DECLARE
  v_left integer;
BEGIN
  UPDATE sales.stock
     SET quantity = quantity - p_quantity
   WHERE item_id = p_item_id
  RETURNING quantity INTO v_left;

  IF v_left IS NULL THEN
    RAISE EXCEPTION '品目 % がありません。', p_item_id;
  ELSIF v_left < 0 THEN
    RAISE EXCEPTION '品目 % の在庫が % 足りません。', p_item_id, -v_left;
  END IF;
  COMMIT;
END;
$$;

-- 呼び出し方
-- CALL sales.reserve_stock(10, 3);
