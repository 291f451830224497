BEGIN
IF x > 0 THEN
x := 1;
ELSE
x := 2;
END IF;
END;