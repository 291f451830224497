-- ファンクションのサンプル
-- 受注明細の合計金額を返します。

CREATE OR REPLACE FUNCTION sales.order_total(p_order_id integer)
RETURNS numeric
LANGUAGE plpgsql
STABLE
AS $$
DECLARE
  v_total numeric := 0;
BEGIN
  SELECT COALESCE(SUM(quantity * unit_price), 0)
    INTO v_total
    FROM sales.order_line
   WHERE order_id = p_order_id;
  RETURN v_total;
END;
$$;

-- 引数の既定値と OUT 引数
CREATE OR REPLACE FUNCTION hr.salary_range(p_dept text DEFAULT 'ALL',
                                           OUT min_salary numeric,
                                           OUT max_salary numeric)
LANGUAGE sql
AS $$
  SELECT MIN(salary), MAX(salary)
    FROM hr.employee
   WHERE p_dept = 'ALL' OR dept_code = p_dept
$$;
