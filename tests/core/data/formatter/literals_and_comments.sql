select 'a	b', "x	y" from t where c = E'it\'s' and d = $q$it's$q$ and e = 'x  y'
  and f = /* a /* b */ c */ 'p
  q';
begin
  x := 'm
  n';
end;