-- 集約関数のサンプル

-- 通常の集約: 文字列を区切り文字でつなぎます。
CREATE FUNCTION public.concat_step(state text, value text, sep text)
RETURNS text LANGUAGE sql IMMUTABLE
AS $$ SELECT CASE WHEN state IS NULL THEN value ELSE state || sep || value END $$;

CREATE AGGREGATE public.concat_all(text, text)
(
  SFUNC         = public.concat_step
, STYPE         = text
, PARALLEL      = SAFE
);

-- SELECT public.concat_all(name, ', ') FROM hr.employee;

-- 順序集合集約: ORDER BY で並べた最初の値を返します。
CREATE FUNCTION public.first_step(state anyarray, value anyelement)
RETURNS anyarray LANGUAGE sql IMMUTABLE
AS $$ SELECT array_append(state, value) $$;

CREATE FUNCTION public.first_final(state anyarray, value anyelement)
RETURNS anyelement LANGUAGE sql IMMUTABLE
AS $$ SELECT state[1] $$;

CREATE AGGREGATE public.first_value_of(ORDER BY anyelement)
(
  SFUNC         = public.first_step
, STYPE         = anyarray
, FINALFUNC     = public.first_final
, FINALFUNC_EXTRA
);

-- SELECT public.first_value_of() WITHIN GROUP (ORDER BY hire_date) FROM hr.employee;
