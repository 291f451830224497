-- 型のサンプル

-- 複合型
CREATE TYPE sales.address AS (
    postal_code    text,
    prefecture     text,
    city           text,
    street         text
);

-- 列挙型
CREATE TYPE sales.order_status AS ENUM (
    'received',
    'shipped',
    'delivered',
    'cancelled'
);

-- 範囲型
CREATE TYPE hr.salary_band AS RANGE (
    SUBTYPE = numeric
);

-- シェル型（基本型を作る前の仮の宣言）
CREATE TYPE hr.employee_code;
