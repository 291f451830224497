-- パッケージのサンプル（パッケージに対応したサーバーで使用できます）

CREATE OR REPLACE PACKAGE hr.payroll
IS
  /* グローバル変数宣言 */
  g_rate numeric := 1.0;

  /* プロシージャ、ファンクション宣言 */
  PROCEDURE raise_salary(p_emp_id integer, p_percent numeric);
  FUNCTION  monthly_cost(p_dept text) RETURN numeric;
END payroll;

CREATE OR REPLACE PACKAGE BODY hr.payroll
IS
  PROCEDURE raise_salary(p_emp_id integer, p_percent numeric)
  IS
  BEGIN
    UPDATE hr.employee
       SET salary = salary * (1 + p_percent / 100) * g_rate
     WHERE emp_id = p_emp_id;
  END;

  FUNCTION monthly_cost(p_dept text) RETURN numeric
  IS
    v_cost numeric;
  BEGIN
    SELECT SUM(salary) INTO v_cost FROM hr.employee WHERE dept_code = p_dept;
    RETURN v_cost;
  END;
END payroll;
