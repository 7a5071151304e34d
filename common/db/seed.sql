/* The rows every database starts with. The administrator's password and the
   tool files come from createDatabase, so nothing secret is written here. */
insert into SYSUSER (SYSID, NAZWA, OPIS, ISACTIVE, HASLO)
  values (0, 'SYSTEM', 'Zarezerwowany', 0, '');
insert into SLOWNIKI (SYSID, OPIS) values (0, '');
