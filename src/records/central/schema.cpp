/*
 * Builds and upgrades the central store's PostgreSQL schema, and adds tills to it. The schema
 * stands here as SQL scripts numbered from 1. A store records each number it has applied, and a
 * run executes just the numbers it lacks, each in one transaction with its record. The rules for
 * shipping lines, changing the catalogue and keeping totals live in the scripts as server
 * functions and triggers, so the C++ only orders the scripts, takes the lock and reports failures.
 * A till can be added once version 1 is in place, since that script creates the table and the
 * group role the new login needs.
 */
#include "records/central/schema.h"

namespace quilop::central {
namespace {

// The advisory lock every migration takes: one migrator at a time.
constexpr std::int64_t kMigrationLock = 0x71756c6f70;  // "qulop"

// Roles belong to the whole server, not to one database, so they are made only if absent; the
// tables are made outright, as the version row keeps the script from running twice. The 45 bytes
// split into receipt number 0-3, code 4-6, description 7-31, price 32-35, quantity 36-37, amount
// 38-41 and operator code 42-44. The integer functions count from 0 but substring from 1, so the
// code is FROM 5. int16_at restores the sign: bytes FF FF give 65535, XOR 32768 gives 32767, minus
// 32768 gives -1. Unlike current_user, session_user stays the login role inside a SECURITY DEFINER
// function.
constexpr std::string_view kVersion1 = R"sql(
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quilop_tills') THEN
    CREATE ROLE quilop_tills NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quilop_office') THEN
    CREATE ROLE quilop_office NOLOGIN;
  END IF;
END
$$;

-- The tills of the festival, each with its own login role.
CREATE TABLE quilop.tills (
  name text PRIMARY KEY CHECK (name ~ '^[a-z0-9][a-z0-9_-]{0,19}$'),
  role_name text NOT NULL UNIQUE,
  added_at timestamptz NOT NULL DEFAULT now()
);

-- Little-endian whole numbers out of a sale line's bytes.
CREATE FUNCTION quilop.int32_at(b bytea, o int) RETURNS int
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  RETURN get_byte(b, o) | (get_byte(b, o + 1) << 8) | (get_byte(b, o + 2) << 16) | (get_byte(b, o + 3) << 24);
CREATE FUNCTION quilop.int16_at(b bytea, o int) RETURNS smallint
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  RETURN (((get_byte(b, o) | (get_byte(b, o + 1) << 8)) # 32768) - 32768)::smallint;

-- Every closed line of every till: the 45 bytes of the slot as the till
-- holds them, and their fields for the reports. Text fields are the till's
-- code page 437 bytes.
CREATE TABLE quilop.sale_lines (
  till text NOT NULL REFERENCES quilop.tills (name),
  day text NOT NULL CHECK (day ~ '^[0-9]{6}$'),
  day_file text NOT NULL CHECK (day_file ~ '^[0-9a-f]{32}$'),
  slot bigint NOT NULL CHECK (slot >= 1),
  line bytea NOT NULL CHECK (length(line) = 45),
  hash bytea NOT NULL GENERATED ALWAYS AS (sha256(line)) STORED,
  receipt_no int NOT NULL GENERATED ALWAYS AS (quilop.int32_at(line, 0)) STORED,
  code bytea NOT NULL GENERATED ALWAYS AS (substring(line FROM 5 FOR 3)) STORED,
  description bytea NOT NULL GENERATED ALWAYS AS (substring(line FROM 8 FOR 25)) STORED,
  price int NOT NULL GENERATED ALWAYS AS (quilop.int32_at(line, 32)) STORED,
  quantity smallint NOT NULL GENERATED ALWAYS AS (quilop.int16_at(line, 36)) STORED,
  amount int NOT NULL GENERATED ALWAYS AS (quilop.int32_at(line, 38)) STORED,
  operator_code bytea NOT NULL GENERATED ALWAYS AS (substring(line FROM 43 FOR 3)) STORED,
  free_line boolean NOT NULL GENERATED ALWAYS AS (upper(encode(substring(line FROM 5 FOR 3), 'escape')) = 'SOM') STORED,
  shipped_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (till, day, day_file, slot)
);
CREATE INDEX sale_lines_day ON quilop.sale_lines (day);

-- A line sent under a key that already holds different bytes: a till
-- name used twice, an old day file restored. Never dropped silently.
CREATE TABLE quilop.conflicts (
  id bigserial PRIMARY KEY,
  till text NOT NULL REFERENCES quilop.tills (name),
  day text NOT NULL,
  day_file text NOT NULL,
  slot bigint NOT NULL,
  stored_line bytea NOT NULL,
  sent_line bytea NOT NULL,
  sent_hash bytea NOT NULL GENERATED ALWAYS AS (sha256(sent_line)) STORED,
  found_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (till, day, day_file, slot, sent_hash)
);

-- What each till last said of itself.
CREATE TABLE quilop.till_status (
  till text PRIMARY KEY REFERENCES quilop.tills (name),
  last_contact timestamptz NOT NULL DEFAULT now(),
  lines_waiting bigint NOT NULL DEFAULT 0
);

-- Day files deleted at their till (the reports' "delete a day"): their
-- lines are gone from the store, and a line of them sent late is refused.
CREATE TABLE quilop.deleted_day_files (
  till text NOT NULL REFERENCES quilop.tills (name),
  day text NOT NULL,
  day_file text NOT NULL,
  lines_deleted bigint NOT NULL,
  deleted_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (till, day, day_file)
);

-- The till of the role that logged in (the session's, not the function
-- owner's).
CREATE FUNCTION quilop.current_till() RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text;
BEGIN
  SELECT name INTO t FROM quilop.tills WHERE role_name = session_user;
  IF t IS NULL THEN
    RAISE EXCEPTION 'role % is not a till of this festival', session_user USING ERRCODE = '42501';
  END IF;
  RETURN t;
END
$$;

CREATE FUNCTION quilop.touch_status(t text, waiting bigint) RETURNS void
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  INSERT INTO quilop.till_status AS s (till, last_contact, lines_waiting) VALUES (t, now(), greatest(waiting, 0))
  ON CONFLICT (till) DO UPDATE SET last_contact = now(), lines_waiting = greatest(waiting, 0);
$$;

-- A batch of closed lines of one day file of the calling till, in one
-- transaction: inserted where their key is new, compared by hash where it
-- is not; a different line under a stored key goes to quilop.conflicts.
-- Returns the slots in conflict. waiting is what the till has left to
-- send after this batch.
CREATE FUNCTION quilop.ship_lines(p_day text, p_day_file text, p_slots bigint[], p_lines bytea[], p_waiting bigint)
  RETURNS TABLE (conflict_slot bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text := quilop.current_till();
  inserted bigint;
BEGIN
  IF coalesce(array_length(p_slots, 1), 0) <> coalesce(array_length(p_lines, 1), 0) THEN
    RAISE EXCEPTION 'slots and lines differ in number' USING ERRCODE = '22023';
  END IF;
  PERFORM quilop.touch_status(t, p_waiting);
  IF EXISTS (SELECT 1 FROM quilop.deleted_day_files d
             WHERE d.till = t AND d.day = p_day AND d.day_file = p_day_file) THEN
    -- Deleted at the till, and yet lines of it come (an old copy of the
    -- folder put back): not taken, and not dropped silently either.
    RETURN QUERY
    WITH recorded AS (
      INSERT INTO quilop.conflicts (till, day, day_file, slot, stored_line, sent_line)
      SELECT t, p_day, p_day_file, u.s, ''::bytea, u.l FROM unnest(p_slots, p_lines) AS u (s, l)
      ON CONFLICT DO NOTHING
    )
    SELECT u.s FROM unnest(p_slots) AS u (s) ORDER BY u.s;
    RETURN;
  END IF;
  INSERT INTO quilop.sale_lines (till, day, day_file, slot, line)
    SELECT t, p_day, p_day_file, u.s, u.l FROM unnest(p_slots, p_lines) AS u (s, l)
    ON CONFLICT DO NOTHING;
  GET DIAGNOSTICS inserted = ROW_COUNT;
  IF inserted = coalesce(array_length(p_slots, 1), 0) THEN
    RETURN;  -- every key was new: nothing to compare
  END IF;
  -- Some keys were there already (a resend, or a conflict): each one's
  -- stored line looked up by its key.
  RETURN QUERY
  WITH differing AS (
    SELECT u.s, x.line AS stored, u.l AS sent
    FROM unnest(p_slots, p_lines) AS u (s, l)
    CROSS JOIN LATERAL (
      SELECT y.line, y.hash FROM quilop.sale_lines y
      WHERE y.till = t AND y.day = p_day AND y.day_file = p_day_file AND y.slot = u.s) x
    WHERE x.hash <> sha256(u.l)
  ), recorded AS (
    INSERT INTO quilop.conflicts (till, day, day_file, slot, stored_line, sent_line)
    SELECT t, p_day, p_day_file, d.s, d.stored, d.sent FROM differing d
    ON CONFLICT DO NOTHING
  )
  SELECT d.s FROM differing d ORDER BY d.s;
END
$$;

-- Where the store's lines of one day file of the calling till end (0 for
-- none), how many there are, a digest of them (sha256 of their hashes in
-- slot order), and whether the till deleted that day file: how a till
-- rebuilds a lost record of what it shipped, checking that what the store
-- holds is what the till holds.
CREATE FUNCTION quilop.shipped_upto(p_day text, p_day_file text, OUT upto bigint, OUT lines bigint,
                                    OUT digest bytea, OUT deleted boolean)
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text := quilop.current_till();
BEGIN
  SELECT coalesce(max(slot), 0), count(*), sha256(coalesce(string_agg(hash, ''::bytea ORDER BY slot), ''::bytea))
    INTO upto, lines, digest
    FROM quilop.sale_lines WHERE till = t AND day = p_day AND day_file = p_day_file;
  deleted := EXISTS (SELECT 1 FROM quilop.deleted_day_files d
                     WHERE d.till = t AND d.day = p_day AND d.day_file = p_day_file);
END
$$;

-- The calling till deleted a day file: its lines go, once; sent again,
-- nothing more happens. Returns the lines deleted now.
CREATE FUNCTION quilop.delete_day_file(p_day text, p_day_file text) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text := quilop.current_till();
  n bigint := 0;
BEGIN
  PERFORM quilop.touch_status(t, (SELECT lines_waiting FROM quilop.till_status WHERE till = t));
  INSERT INTO quilop.deleted_day_files (till, day, day_file, lines_deleted)
    VALUES (t, p_day, p_day_file, 0) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN 0;
  END IF;
  DELETE FROM quilop.sale_lines WHERE till = t AND day = p_day AND day_file = p_day_file;
  GET DIAGNOSTICS n = ROW_COUNT;
  UPDATE quilop.deleted_day_files SET lines_deleted = n WHERE till = t AND day = p_day AND day_file = p_day_file;
  RETURN n;
END
$$;

-- The calling till is there and has so many lines left to send.
CREATE FUNCTION quilop.report_status(p_waiting bigint) RETURNS void
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT quilop.touch_status(quilop.current_till(), p_waiting);
$$;

-- Each till's state: last contact, lines waiting, conflicts, lines stored.
CREATE VIEW quilop.till_overview AS
  SELECT t.name AS till, s.last_contact, coalesce(s.lines_waiting, 0) AS lines_waiting,
         (SELECT count(*) FROM quilop.conflicts c WHERE c.till = t.name) AS conflicts,
         (SELECT count(*) FROM quilop.sale_lines l WHERE l.till = t.name) AS lines_stored
  FROM quilop.tills t LEFT JOIN quilop.till_status s ON s.till = t.name;

REVOKE ALL ON SCHEMA quilop FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA quilop FROM PUBLIC;
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA quilop FROM PUBLIC;
GRANT USAGE ON SCHEMA quilop TO quilop_tills, quilop_office;
-- Tills read everything (the combined reports at any till) and write only
-- through the functions below.
GRANT SELECT ON quilop.tills, quilop.sale_lines, quilop.conflicts, quilop.till_status,
  quilop.deleted_day_files, quilop.till_overview, quilop.schema_version TO quilop_tills, quilop_office;
GRANT EXECUTE ON FUNCTION quilop.current_till(), quilop.ship_lines(text, text, bigint[], bytea[], bigint),
  quilop.shipped_upto(text, text), quilop.delete_day_file(text, text), quilop.report_status(bigint),
  quilop.int32_at(bytea, int), quilop.int16_at(bytea, int) TO quilop_tills;
GRANT EXECUTE ON FUNCTION quilop.int32_at(bytea, int), quilop.int16_at(bytea, int) TO quilop_office;
)sql";

// The duplicate checks run under SHARE ROW EXCLUSIVE, which shuts out other writers while plain
// reads go on. With p_self NULL, check_code compares against every row, since IS DISTINCT FROM
// NULL holds for each id. Statement triggers raise the version, even when no row was touched, and
// have run before a function reads the version to return it. A load is a DELETE and then an
// INSERT, so version 1 becomes 3, yet listeners get one notice: PostgreSQL folds equal
// notifications of a transaction and sends them at commit. fold must stay IMMUTABLE because an
// index is built on it.
constexpr std::string_view kVersion2 = R"sql(
-- Letters a to z folded to A to Z and every other byte as it is: how the
-- till's tables compare codes and names. (The escape form keeps ASCII as
-- it is and writes every other byte as a backslash sequence.)
CREATE FUNCTION quilop.fold(b bytea) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  RETURN translate(encode(b, 'escape'), 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ');

-- The festival's catalogue and users, copied to every till. Texts are the
-- till's code page 437 bytes, blank-padded to their width as in ARTICLE.DAT
-- and USERS.DAT; id keeps the order rows were added in (the order of equal
-- keys at the till).
CREATE TABLE quilop.products (
  id bigserial PRIMARY KEY,
  code bytea NOT NULL CHECK (length(code) = 3),
  description bytea NOT NULL CHECK (length(description) = 25),
  price int NOT NULL,
  row_version bigint NOT NULL DEFAULT 1,
  changed_at timestamptz NOT NULL DEFAULT now(),
  changed_by text NOT NULL DEFAULT session_user
);
CREATE INDEX products_code ON quilop.products (quilop.fold(code));

CREATE TABLE quilop.users (
  id bigserial PRIMARY KEY,
  name bytea NOT NULL CHECK (length(name) = 30),
  passwd bytea NOT NULL CHECK (length(passwd) = 80),
  access_level smallint NOT NULL CHECK (access_level BETWEEN 0 AND 2),
  code bytea NOT NULL CHECK (length(code) = 3),
  changed_at timestamptz NOT NULL DEFAULT now(),
  changed_by text NOT NULL DEFAULT session_user
);

-- One version for each of the two tables, moved on by every statement
-- that changes the table (whoever runs it), and told to listening tills.
CREATE TABLE quilop.catalogue_versions (
  name text PRIMARY KEY CHECK (name IN ('products', 'users')),
  version bigint NOT NULL
);
INSERT INTO quilop.catalogue_versions VALUES ('products', 1), ('users', 1);

CREATE FUNCTION quilop.bump_version() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  UPDATE quilop.catalogue_versions SET version = version + 1 WHERE name = TG_ARGV[0];
  PERFORM pg_notify('quilop_catalogue', TG_ARGV[0]);
  RETURN NULL;
END
$$;
CREATE TRIGGER products_version AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON quilop.products
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.bump_version('products');
CREATE TRIGGER users_version AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON quilop.users
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.bump_version('users');

-- The code rules of a product being added (or changed: p_self is its id,
-- no duplicate of itself), in their order.
CREATE FUNCTION quilop.check_code(p_code bytea, p_self bigint) RETURNS void
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF p_code = '\x393939'::bytea THEN
    RAISE EXCEPTION 'the code 999 is reserved' USING ERRCODE = 'QL001';
  END IF;
  IF length(rtrim(p_code, '\x20'::bytea)) < 3 THEN
    RAISE EXCEPTION 'a code has three characters' USING ERRCODE = 'QL002';
  END IF;
  IF EXISTS (SELECT 1 FROM quilop.products p
             WHERE quilop.fold(p.code) = quilop.fold(p_code) AND p.id IS DISTINCT FROM p_self) THEN
    RAISE EXCEPTION 'the code is in the catalogue already' USING ERRCODE = 'QL003';
  END IF;
END
$$;

-- The product a till showed, as it showed it: the first row (in the order
-- of adding) holding exactly those values, locked; 'QL004' when none does
-- any more (changed or deleted meanwhile at another till).
CREATE FUNCTION quilop.product_as_shown(p_code bytea, p_description bytea, p_price int) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  found_id bigint;
BEGIN
  SELECT id INTO found_id FROM quilop.products
    WHERE code = p_code AND description = p_description AND price = p_price
    ORDER BY id LIMIT 1 FOR UPDATE;
  IF found_id IS NULL THEN
    RAISE EXCEPTION 'the product was changed meanwhile' USING ERRCODE = 'QL004';
  END IF;
  RETURN found_id;
END
$$;

-- A supervisor's commands at a till, each one transaction; each returns
-- the table's new version. The catalogue is locked against a second
-- change first, so the duplicate checks hold against every row.
CREATE FUNCTION quilop.add_product(p_code bytea, p_description bytea, p_price int) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  LOCK TABLE quilop.products IN SHARE ROW EXCLUSIVE MODE;
  PERFORM quilop.check_code(p_code, NULL);
  INSERT INTO quilop.products (code, description, price) VALUES (p_code, p_description, p_price);
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'products');
END
$$;

CREATE FUNCTION quilop.change_product(p_code bytea, p_description bytea, p_price int,
                                      p_new_code bytea, p_new_description bytea, p_new_price int) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target bigint;
BEGIN
  LOCK TABLE quilop.products IN SHARE ROW EXCLUSIVE MODE;
  target := quilop.product_as_shown(p_code, p_description, p_price);
  PERFORM quilop.check_code(p_new_code, target);
  UPDATE quilop.products SET code = p_new_code, description = p_new_description, price = p_new_price,
    row_version = row_version + 1, changed_at = now(), changed_by = session_user
    WHERE id = target;
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'products');
END
$$;

CREATE FUNCTION quilop.delete_product(p_code bytea, p_description bytea, p_price int) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  LOCK TABLE quilop.products IN SHARE ROW EXCLUSIVE MODE;
  DELETE FROM quilop.products WHERE id = quilop.product_as_shown(p_code, p_description, p_price);
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'products');
END
$$;

-- The whole catalogue replaced (quilop-central load, quilop-import
-- --central; the schema's owner only): the code rules and the duplicate
-- check over all the rows, then every row in their order, in one
-- statement. With p_expected, 'QL004' when the catalogue is no longer at
-- that version (changed at a till since it was read).
CREATE FUNCTION quilop.load_products(p_codes bytea[], p_descriptions bytea[], p_prices int[], p_expected bigint)
  RETURNS bigint
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  bad bytea;
BEGIN
  LOCK TABLE quilop.products IN SHARE ROW EXCLUSIVE MODE;
  IF p_expected IS NOT NULL AND
     p_expected <> (SELECT version FROM quilop.catalogue_versions WHERE name = 'products') THEN
    RAISE EXCEPTION 'the catalogue was changed meanwhile' USING ERRCODE = 'QL004';
  END IF;
  SELECT c INTO bad FROM unnest(p_codes) AS u (c) WHERE c = '\x393939'::bytea LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION 'the code 999 is reserved' USING ERRCODE = 'QL001';
  END IF;
  SELECT c INTO bad FROM unnest(p_codes) AS u (c) WHERE length(rtrim(c, '\x20'::bytea)) < 3 LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION 'a code has three characters: "%"', encode(bad, 'escape') USING ERRCODE = 'QL002';
  END IF;
  SELECT (array_agg(c))[1] INTO bad FROM unnest(p_codes) AS u (c) GROUP BY quilop.fold(c) HAVING count(*) > 1 LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION 'the code "%" is there twice', encode(bad, 'escape') USING ERRCODE = 'QL003';
  END IF;
  DELETE FROM quilop.products;
  INSERT INTO quilop.products (code, description, price)
    SELECT u.c, u.d, u.p FROM unnest(p_codes, p_descriptions, p_prices) WITH ORDINALITY AS u (c, d, p, n)
    ORDER BY u.n;
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'products');
END
$$;

-- A stored password form: blank (no password) or 80 hexadecimal digits.
CREATE FUNCTION quilop.check_password_form(p bytea) RETURNS void
  LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT (encode(p, 'escape') ~ '^[0-9A-Fa-f]{80}$' OR rtrim(p, '\x20'::bytea) = ''::bytea) THEN
    RAISE EXCEPTION 'not a stored password form' USING ERRCODE = '22023';
  END IF;
END
$$;

-- The whole users table replaced (quilop-central load; the schema's owner
-- only), stored password forms only, in one statement.
CREATE FUNCTION quilop.load_users(p_names bytea[], p_passwds bytea[], p_levels smallint[], p_codes bytea[])
  RETURNS bigint
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF coalesce(array_length(p_names, 1), 0) = 0 THEN
    RAISE EXCEPTION 'a users table needs at least one user' USING ERRCODE = '22023';
  END IF;
  LOCK TABLE quilop.users IN SHARE ROW EXCLUSIVE MODE;
  PERFORM quilop.check_password_form(w) FROM unnest(p_passwds) AS u (w);
  DELETE FROM quilop.users;
  INSERT INTO quilop.users (name, passwd, access_level, code)
    SELECT u.n, u.w, u.l, u.c FROM unnest(p_names, p_passwds, p_levels, p_codes) WITH ORDINALITY AS u (n, w, l, c, i)
    ORDER BY u.i;
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'users');
END
$$;

CREATE FUNCTION quilop.add_user(p_name bytea, p_passwd bytea, p_level smallint, p_code bytea) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  LOCK TABLE quilop.users IN SHARE ROW EXCLUSIVE MODE;
  PERFORM quilop.check_password_form(p_passwd);
  IF EXISTS (SELECT 1 FROM quilop.users u
             WHERE rtrim(quilop.fold(u.name), ' ') = rtrim(quilop.fold(p_name), ' ')) THEN
    RAISE EXCEPTION 'the user is there already' USING ERRCODE = 'QL005';
  END IF;
  IF length(rtrim(p_code, '\x20'::bytea)) <> 3 OR
     EXISTS (SELECT 1 FROM quilop.users u WHERE quilop.fold(u.code) = quilop.fold(p_code)) THEN
    RAISE EXCEPTION 'the code is taken' USING ERRCODE = 'QL006';
  END IF;
  INSERT INTO quilop.users (name, passwd, access_level, code) VALUES (p_name, p_passwd, p_level, p_code);
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'users');
END
$$;

-- The user of that name (letter case and trailing blanks aside; the first
-- in the order of adding), deleted; 'QL007' when there is none.
CREATE FUNCTION quilop.delete_user(p_name bytea) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target bigint;
BEGIN
  LOCK TABLE quilop.users IN SHARE ROW EXCLUSIVE MODE;
  SELECT id INTO target FROM quilop.users
    WHERE rtrim(quilop.fold(name), ' ') = rtrim(quilop.fold(p_name), ' ') ORDER BY id LIMIT 1;
  IF target IS NULL THEN
    RAISE EXCEPTION 'no such user' USING ERRCODE = 'QL007';
  END IF;
  DELETE FROM quilop.users WHERE id = target;
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'users');
END
$$;

-- Every user gone but a new Supervisor (code 000, level 2) with that
-- stored password form.
CREATE FUNCTION quilop.delete_all_users(p_supervisor_passwd bytea) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM quilop.check_password_form(p_supervisor_passwd);
  LOCK TABLE quilop.users IN SHARE ROW EXCLUSIVE MODE;
  DELETE FROM quilop.users;
  INSERT INTO quilop.users (name, passwd, access_level, code)
    VALUES (rpad('Supervisor', 30, ' ')::bytea, p_supervisor_passwd, 2, '000'::bytea);
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'users');
END
$$;

-- The password of the row named Supervisor; 'QL008' when there is none.
CREATE FUNCTION quilop.set_supervisor_password(p_passwd bytea) RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  target bigint;
BEGIN
  PERFORM quilop.check_password_form(p_passwd);
  LOCK TABLE quilop.users IN SHARE ROW EXCLUSIVE MODE;
  SELECT id INTO target FROM quilop.users
    WHERE rtrim(quilop.fold(name), ' ') = 'SUPERVISOR' ORDER BY id LIMIT 1;
  IF target IS NULL THEN
    RAISE EXCEPTION 'no user named Supervisor' USING ERRCODE = 'QL008';
  END IF;
  UPDATE quilop.users SET passwd = p_passwd, changed_at = now(), changed_by = session_user WHERE id = target;
  RETURN (SELECT version FROM quilop.catalogue_versions WHERE name = 'users');
END
$$;

-- Every till's access log (History.LOG), line by line: the line's bytes
-- (without its line end) under the byte offset it starts at.
CREATE TABLE quilop.access_log (
  till text NOT NULL REFERENCES quilop.tills (name),
  file_offset bigint NOT NULL CHECK (file_offset >= 0),
  line bytea NOT NULL,
  shipped_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (till, file_offset)
);

CREATE FUNCTION quilop.ship_access_log(p_offsets bigint[], p_lines bytea[]) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text := quilop.current_till();
BEGIN
  IF coalesce(array_length(p_offsets, 1), 0) <> coalesce(array_length(p_lines, 1), 0) THEN
    RAISE EXCEPTION 'offsets and lines differ in number' USING ERRCODE = '22023';
  END IF;
  INSERT INTO quilop.access_log (till, file_offset, line)
    SELECT t, u.o, u.l FROM unnest(p_offsets, p_lines) AS u (o, l)
    ON CONFLICT DO NOTHING;
END
$$;

REVOKE ALL ON quilop.products, quilop.users, quilop.catalogue_versions, quilop.access_log FROM PUBLIC;
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA quilop FROM PUBLIC;
-- The stored password forms are the tills' to copy, not the office's.
GRANT SELECT ON quilop.products, quilop.users, quilop.catalogue_versions, quilop.access_log TO quilop_tills;
GRANT SELECT ON quilop.products, quilop.catalogue_versions, quilop.access_log TO quilop_office;
GRANT EXECUTE ON FUNCTION quilop.current_till(), quilop.ship_lines(text, text, bigint[], bytea[], bigint),
  quilop.shipped_upto(text, text), quilop.delete_day_file(text, text), quilop.report_status(bigint),
  quilop.int32_at(bytea, int), quilop.int16_at(bytea, int), quilop.fold(bytea),
  quilop.add_product(bytea, bytea, int), quilop.change_product(bytea, bytea, int, bytea, bytea, int),
  quilop.delete_product(bytea, bytea, int), quilop.add_user(bytea, bytea, smallint, bytea),
  quilop.delete_user(bytea), quilop.delete_all_users(bytea), quilop.set_supervisor_password(bytea),
  quilop.ship_access_log(bigint[], bytea[]) TO quilop_tills;
GRANT EXECUTE ON FUNCTION quilop.int32_at(bytea, int), quilop.int16_at(bytea, int), quilop.fold(bytea) TO quilop_office;
)sql";

// The combined sales by product describe each product by its first line of
// the day (the lowest till name, then the lowest slot): with the day's
// index led by the day and then the code, till and slot, that line is one
// probe per code instead of a second pass over the day. It takes the place
// of the index on the day alone, which it serves as well, so shipping
// keeps one index to maintain besides the key.
constexpr std::string_view kVersion3 = R"sql(
DROP INDEX quilop.sale_lines_day;
CREATE INDEX sale_lines_day ON quilop.sale_lines (day, code, till, slot);
)sql";

// The portions of a festival till are counted over the whole festival: the
// quantities each code sold that day at the OTHER tills (the till counts its
// own lines from its own day file, shipped or not), as the till's own count
// does it: closed lines only (a cancelled line has receipt number 0), no
// free lines. Only the codes asked for (those with portions at the till):
// the day's index, led by the day and the code, finds just their lines, and
// one row per code crosses the network. Run with the caller's rights: every till
// may read the sale lines already.
constexpr std::string_view kVersion4 = R"sql(
CREATE FUNCTION quilop.festival_sold(p_day text, p_codes bytea[]) RETURNS TABLE (code bytea, sold bigint)
  LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t text := quilop.current_till();  -- once, not for every line
BEGIN
  RETURN QUERY
    SELECT l.code, sum(l.quantity)::bigint FROM quilop.sale_lines l
    WHERE l.day = p_day AND l.code = ANY (p_codes) AND l.till <> t AND l.receipt_no <> 0 AND NOT l.free_line
    GROUP BY l.code;
END
$$;
REVOKE ALL ON FUNCTION quilop.festival_sold(text, bytea[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quilop.festival_sold(text, bytea[]) TO quilop_tills;
)sql";

// The figures of the days and each till's takings are kept as the lines
// come and go, instead of being counted again over every line at each
// reading (the office reads them every few seconds): per day and till, the
// lines stored, the lines that are no cancelled line, the receipts holding
// one of those, and the takings; and per day, till and receipt number the
// lines of that receipt, so that a receipt stops counting when its last
// line goes. They are counted as the figures always were: a cancelled line
// is a blank code with quantity and amount 0 (its receipt number is 0); a
// receipt is a till and its number above 0, counted when a line that is no
// cancelled line is left in it (whatever day file the line is of); the
// takings are every amount but the free lines' (SOM in any letter case).
//
// Statement triggers on quilop.sale_lines keep them, in the statement that
// adds or removes the lines (ship_lines' INSERT, delete_day_file's DELETE,
// or anything the schema's owner does by hand), from the rows it actually
// added or removed: a resend that ON CONFLICT DO NOTHING skipped adds
// nothing. Two statements on the same till's day are counted one after
// the other (an advisory lock of the pair, below). The
// triggers run as the schema's owner; the tills and the office read the
// summaries and write them never.
constexpr std::string_view kVersion5 = R"sql(
LOCK TABLE quilop.sale_lines IN SHARE ROW EXCLUSIVE MODE;  -- no line comes or goes while they are filled

CREATE TABLE quilop.day_till_totals (
  day text NOT NULL,
  till text NOT NULL,
  lines_stored bigint NOT NULL CHECK (lines_stored >= 0),
  lines bigint NOT NULL CHECK (lines >= 0),
  receipts bigint NOT NULL CHECK (receipts >= 0),
  takings bigint NOT NULL,
  PRIMARY KEY (day, till)
);

CREATE TABLE quilop.day_receipts (
  day text NOT NULL,
  till text NOT NULL,
  receipt_no int NOT NULL CHECK (receipt_no > 0),
  lines bigint NOT NULL CHECK (lines > 0),
  PRIMARY KEY (day, till, receipt_no)
);

-- Each (day, till) whose lines a statement adds or removes is counted by
-- one transaction at a time: an advisory lock of the transaction, keyed by
-- the pair (class 29044, then the hash of day and till; two pairs of one
-- hash only wait for each other), taken in the hash's order.
CREATE FUNCTION quilop.count_lines_added() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(29044, k.h)
    FROM (SELECT DISTINCT hashtext(a.day || '/' || a.till) AS h FROM added a) k ORDER BY k.h;
  WITH per_receipt AS (
    SELECT a.day, a.till, a.receipt_no, count(*) AS lines FROM added a
    WHERE a.receipt_no > 0 AND NOT (a.code = '\x202020'::bytea AND a.quantity = 0 AND a.amount = 0)
    GROUP BY a.day, a.till, a.receipt_no
  ), kept AS (
    INSERT INTO quilop.day_receipts AS r (day, till, receipt_no, lines)
      SELECT p.day, p.till, p.receipt_no, p.lines FROM per_receipt p
      ON CONFLICT (day, till, receipt_no) DO UPDATE SET lines = r.lines + excluded.lines
      RETURNING r.day, r.till, r.receipt_no, r.lines
  ), new_receipts AS (
    -- A receipt held lines already when it now holds more than those added.
    SELECT k.day, k.till, count(*) AS receipts
    FROM kept k JOIN per_receipt p USING (day, till, receipt_no)
    WHERE k.lines = p.lines
    GROUP BY k.day, k.till
  ), per_till AS (
    SELECT a.day, a.till, count(*) AS lines_stored,
           count(*) FILTER (WHERE NOT (a.code = '\x202020'::bytea AND a.quantity = 0 AND a.amount = 0)) AS lines,
           coalesce(sum(a.amount) FILTER (WHERE NOT a.free_line), 0) AS takings
    FROM added a GROUP BY a.day, a.till
  )
  INSERT INTO quilop.day_till_totals AS s (day, till, lines_stored, lines, receipts, takings)
    SELECT t.day, t.till, t.lines_stored, t.lines, coalesce(n.receipts, 0), t.takings
    FROM per_till t LEFT JOIN new_receipts n USING (day, till)
    ON CONFLICT (day, till) DO UPDATE
    SET lines_stored = s.lines_stored + excluded.lines_stored, lines = s.lines + excluded.lines,
        receipts = s.receipts + excluded.receipts, takings = s.takings + excluded.takings;
  RETURN NULL;
END
$$;

CREATE FUNCTION quilop.count_lines_removed() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(29044, k.h)
    FROM (SELECT DISTINCT hashtext(r.day || '/' || r.till) AS h FROM removed r) k ORDER BY k.h;
  WITH per_receipt AS (
    SELECT r.day, r.till, r.receipt_no, count(*) AS lines FROM removed r
    WHERE r.receipt_no > 0 AND NOT (r.code = '\x202020'::bytea AND r.quantity = 0 AND r.amount = 0)
    GROUP BY r.day, r.till, r.receipt_no
  ), emptied AS (
    DELETE FROM quilop.day_receipts d USING per_receipt p
      WHERE d.day = p.day AND d.till = p.till AND d.receipt_no = p.receipt_no AND d.lines <= p.lines
      RETURNING d.day, d.till
  ), lowered AS (
    UPDATE quilop.day_receipts d SET lines = d.lines - p.lines FROM per_receipt p
      WHERE d.day = p.day AND d.till = p.till AND d.receipt_no = p.receipt_no AND d.lines > p.lines
  ), gone AS (
    SELECT e.day, e.till, count(*) AS receipts FROM emptied e GROUP BY e.day, e.till
  ), per_till AS (
    SELECT r.day, r.till, count(*) AS lines_stored,
           count(*) FILTER (WHERE NOT (r.code = '\x202020'::bytea AND r.quantity = 0 AND r.amount = 0)) AS lines,
           coalesce(sum(r.amount) FILTER (WHERE NOT r.free_line), 0) AS takings
    FROM removed r GROUP BY r.day, r.till
  )
  UPDATE quilop.day_till_totals s
    SET lines_stored = s.lines_stored - t.lines_stored, lines = s.lines - t.lines,
        receipts = s.receipts - coalesce(g.receipts, 0), takings = s.takings - t.takings
    FROM per_till t LEFT JOIN gone g USING (day, till)
    WHERE s.day = t.day AND s.till = t.till;
  -- A till's day with no line left is no day of it any more.
  DELETE FROM quilop.day_till_totals s
    WHERE s.lines_stored = 0 AND (s.day, s.till) IN (SELECT DISTINCT r.day, r.till FROM removed r);
  RETURN NULL;
END
$$;

CREATE FUNCTION quilop.count_lines_truncated() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  TRUNCATE quilop.day_receipts, quilop.day_till_totals;
  RETURN NULL;
END
$$;

-- A trigger with transition tables has one event: a changed line (only the
-- schema's owner could change one) counts as removed, then added.
CREATE TRIGGER lines_added AFTER INSERT ON quilop.sale_lines REFERENCING NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.count_lines_added();
CREATE TRIGGER lines_removed AFTER DELETE ON quilop.sale_lines REFERENCING OLD TABLE AS removed
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.count_lines_removed();
CREATE TRIGGER lines_changed_1_removed AFTER UPDATE ON quilop.sale_lines REFERENCING OLD TABLE AS removed
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.count_lines_removed();
CREATE TRIGGER lines_changed_2_added AFTER UPDATE ON quilop.sale_lines REFERENCING NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.count_lines_added();
CREATE TRIGGER lines_truncated AFTER TRUNCATE ON quilop.sale_lines
  FOR EACH STATEMENT EXECUTE FUNCTION quilop.count_lines_truncated();

-- The lines already stored, counted once.
INSERT INTO quilop.day_receipts (day, till, receipt_no, lines)
  SELECT day, till, receipt_no, count(*) FROM quilop.sale_lines
  WHERE receipt_no > 0 AND NOT (code = '\x202020'::bytea AND quantity = 0 AND amount = 0)
  GROUP BY day, till, receipt_no;
INSERT INTO quilop.day_till_totals (day, till, lines_stored, lines, receipts, takings)
  SELECT l.day, l.till, count(*), count(*) FILTER (WHERE NOT (l.code = '\x202020'::bytea AND l.quantity = 0 AND l.amount = 0)),
         coalesce((SELECT count(*) FROM quilop.day_receipts r WHERE r.day = l.day AND r.till = l.till), 0),
         coalesce(sum(l.amount) FILTER (WHERE NOT l.free_line), 0)
  FROM quilop.sale_lines l GROUP BY l.day, l.till;

-- quilop-central status: the lines stored of each till from the summaries.
CREATE OR REPLACE VIEW quilop.till_overview AS
  SELECT t.name AS till, s.last_contact, coalesce(s.lines_waiting, 0) AS lines_waiting,
         (SELECT count(*) FROM quilop.conflicts c WHERE c.till = t.name) AS conflicts,
         (SELECT coalesce(sum(d.lines_stored), 0)::bigint FROM quilop.day_till_totals d WHERE d.till = t.name)
           AS lines_stored
  FROM quilop.tills t LEFT JOIN quilop.till_status s ON s.till = t.name;

REVOKE ALL ON quilop.day_till_totals, quilop.day_receipts FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION quilop.count_lines_added(), quilop.count_lines_removed(),
  quilop.count_lines_truncated() FROM PUBLIC;
GRANT SELECT ON quilop.day_till_totals, quilop.day_receipts TO quilop_tills, quilop_office;
)sql";

// Must stay in ascending order of version: Migrate stops at the first number above its bound, and
// LatestVersion reads the last entry. Later scripts also build on earlier ones: 3 drops an index
// that 1 created, 4 calls a function from 1, and 5 replaces a view from 1. Editing a script that a
// store has already applied changes nothing there, because its number is on record and it is
// skipped; a change for existing stores needs a new entry with a higher number at the end. The
// text beside each number is saved in the store's version table.
const std::vector<Migration> kMigrations = {
    {1, "tills, sale lines, conflicts, till status, deleted day files", kVersion1},
    {2, "the festival's catalogue and users, their versions, the tills' access logs", kVersion2},
    {3, "index for the first line of each product of a day", kVersion3},
    {4, "the portions sold at the other tills of a day", kVersion4},
    {5, "the figures of each till's day, kept as its lines come and go", kVersion5},
};

}  // namespace

// Hands out a reference to the one list, not a copy; it stays valid until the program ends, and
// callers cannot change it.
const std::vector<Migration>& Migrations() { return kMigrations; }
// Takes the number of the last entry, 5 as the list stands, so appending a script raises it
// without a second constant to keep in step. back() needs a list that is not empty.
int LatestVersion() { return kMigrations.back().version; }

// Gives the highest version recorded in the store, or 0 when the version table is absent or has no
// row. It changes nothing and takes no lock, so a migrator running at the same moment may have
// moved the store on by the time the caller uses the number; Migrate therefore does not rely on it
// and checks each version for itself.
int CurrentVersion(pq::Connection& c) {
  // to_regclass gives NULL for a relation that does not exist, where naming the table in a FROM
  // clause would raise an error and, inside a caller's transaction, abort that transaction. The
  // question is therefore asked first, in a statement of its own.
  pq::Result r = c.Exec("SELECT to_regclass('quilop.schema_version') IS NOT NULL");
  // PostgreSQL writes a boolean as "t" or "f" in its text form. Anything but "t" means there is no
  // version table yet, which counts as version 0.
  if (r.Text(0, 0) != "t") return 0;
  // max over an empty table is NULL, and coalesce turns it into 0. That state is real: the table
  // is committed before the first script runs, so a store whose version 1 failed has the table and
  // no row. The result is the highest number alone and does not show whether a lower one is
  // absent.
  return static_cast<int>(c.Exec("SELECT coalesce(max(version), 0) FROM quilop.schema_version").Int(0, 0));
}

// Applies, in order, every listed version up to and including upto that the store has no record
// of, and returns how many this call applied. A store at version 3 called with 5 skips 1 to 3,
// runs 4 and 5 and returns 2; a second call returns 0. With upto below 1 the schema and its
// version table are still created, and the result is 0. The connection must not be inside a
// transaction, because this function begins and commits its own.
int Migrate(pq::Connection& c, int upto) {
  // The schema and its version table come first, on their own: creating
  // them twice is harmless.
  c.Exec("BEGIN");
  // BEGIN stands before the try: if it fails, no transaction is open and there is nothing to roll
  // back.
  try {
    // IF NOT EXISTS alone does not settle a race: two sessions could both find nothing, and the
    // slower one would then fail on a unique index of the system catalogue. With the lock the
    // second session waits, then finds the objects there. The lock belongs to the transaction, so
    // COMMIT or ROLLBACK releases it and no unlock call is needed.
    c.Exec("SELECT pg_advisory_xact_lock($1)", pq::Params().Int(kMigrationLock));
    // Both statements go to the server as one script. The version table has to exist before the
    // loop below, which queries it ahead of every migration, the first included.
    c.ExecScript(
        "CREATE SCHEMA IF NOT EXISTS quilop;"
        "CREATE TABLE IF NOT EXISTS quilop.schema_version ("
        " version int PRIMARY KEY, what text NOT NULL, applied_at timestamptz NOT NULL DEFAULT now())");
    // Committed apart from the migrations, so the version table remains even if version 1 fails
    // and is rolled back. This also releases the lock, which each pass of the loop takes anew.
    c.Exec("COMMIT");
  } catch (...) {
    // On a lost connection the server drops the open transaction by itself, and sending ROLLBACK
    // would only raise a second error in place of the one being handled. On an open connection the
    // rollback is needed, since a failed transaction refuses further statements until it ends.
    if (c.IsOpen()) c.ExecScript("ROLLBACK");
    // Passes on the same exception with its type and contents. The loop below instead builds a new
    // error, because there the number of the failing version is worth adding.
    throw;
  }
  // Counts the scripts run by this call alone; versions found on record are not included.
  int applied = 0;
  // One transaction per version rather than one for all: if version 3 fails, 1 and 2 stay
  // committed, and the next call resumes at 3.
  for (const Migration& m : kMigrations) {
    // Leaves the loop instead of skipping the entry, which is right only while the list ascends.
    // The bound itself is included: with upto 4, version 4 runs and 5 does not.
    if (m.version > upto) break;
    // A new transaction for this version, holding the lock, the check, the script and the record
    // together.
    c.Exec("BEGIN");
    // From here on a failure leaves an open transaction behind, which the handler below has to
    // end.
    try {
      // Taken again because the previous COMMIT released it. Between two passes another migrator
      // may get in and apply the very version this pass is about to look at, so the lock must come
      // before the check: checking first would let two sessions both find the version absent and
      // both run its script.
      c.Exec("SELECT pg_advisory_xact_lock($1)", pq::Params().Int(kMigrationLock));
      // Asked under the lock, in a statement of its own. At PostgreSQL's default isolation level
      // each statement sees what was committed before it began, so a version that another migrator
      // finished while this one waited is found here. The lookup is by exact number, not against
      // the highest one, so every version is judged on its own record.
      if (c.Exec("SELECT 1 FROM quilop.schema_version WHERE version = $1", pq::Params().Int(m.version)).Rows() > 0) {
        // Nothing was written; the COMMIT ends the transaction and frees the lock. Without it the
        // next pass would send BEGIN inside a transaction that is still open.
        c.Exec("COMMIT");
        // Goes on to the next version without raising the count.
        continue;
      }
      // Runs the whole script inside the open transaction. PostgreSQL's table, index, function and
      // role statements can be rolled back, so a script that fails halfway leaves no trace. For
      // the same reason a script must not contain its own COMMIT, nor a statement that refuses to
      // run in a transaction block, such as CREATE INDEX CONCURRENTLY. Version 5 depends on this
      // too: its LOCK TABLE holds until the COMMIT below, so no sale line comes or goes between
      // counting the old lines and the triggers taking effect.
      c.ExecScript(m.sql);
      // Recorded in the same transaction as the script, so the store never holds one without the
      // other. If the record were written after the COMMIT, a break in between would make the next
      // run execute the script again and fail on tables that already exist. applied_at is filled
      // in by its default.
      c.Exec("INSERT INTO quilop.schema_version (version, what) VALUES ($1, $2)",
             pq::Params().Int(m.version).Text(m.what));
      // Makes the script's changes and its record visible to other sessions together, and lets a
      // waiting migrator go on.
      c.Exec("COMMIT");
      // Placed after the COMMIT, so a version whose commit failed is not counted.
      ++applied;
    } catch (const pq::Error& e) {
      // The rollback undoes the script and its record and releases the lock. As above, it is sent
      // only while the connection is open.
      if (c.IsOpen()) c.ExecScript("ROLLBACK");
      // Puts the version number before the server's message, as in "migration 3 failed: ...", and
      // carries the SQLSTATE over so that a caller can still tell kinds of failure apart by code.
      // Throwing also ends the loop: later versions may need what this one would have created, so
      // they are not tried.
      throw pq::Error("migration " + std::to_string(m.version) + " failed: " + e.what(), e.sqlstate());
    }
  }
  // Reached when every version up to the bound is in the store, whether applied now or earlier. 0
  // means that the store had them all already.
  return applied;
}

// Accepts the same names as the CHECK on quilop.tills.name: 1 to 20 characters of a-z, 0-9, hyphen
// and underscore, the first a letter or digit. The two must be changed together, or a name would
// pass here and be refused by the table. "bar-2" passes; "-bar", "Bar" and the empty name do not.
bool ValidTillName(std::string_view name) {
  // The 20 is the table's pattern added up: one first character and up to 19 more. An empty name
  // has to be refused here, since the loop below would not run for it and the function would
  // return true.
  if (name.empty() || name.size() > 20) return false;
  // Goes by index rather than by character because the first position has a stricter rule.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    // Compared as plain ranges instead of with isalnum, whose answer depends on the locale and
    // which is undefined for a negative char. Capitals and bytes outside ASCII are in neither
    // range and so are refused.
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    // A letter or digit is fine anywhere. Anything else fails at position 0, and later on unless
    // it is a hyphen or underscore. In "-a" the hyphen is at i = 0 and the name is refused; in
    // "a-" it is at i = 1, both comparisons in the brackets come out false, and the name passes.
    if (!alnum && (i == 0 || (ch != '-' && ch != '_'))) return false;
  }
  // Every character passed, and the length was checked before the loop.
  return true;
}

// Creates a till's login role and its row in quilop.tills in one transaction, so neither exists
// without the other. It needs a store at version 1 or later and a connection whose role may create
// roles. An invalid name or one already in use throws pq::Error, and a refusal by the server
// undoes whatever had been done.
void AddTill(pq::Connection& c, std::string_view name, std::string_view password) {
  // Checked before anything is sent, so a bad name costs no transaction and gets a readable
  // message instead of the table's CHECK violation.
  if (!ValidTillName(name))
    throw pq::Error("a till name is 1 to 20 of a-z, 0-9, - and _, starting with a letter or digit");
  // The role's name is derived from the till's, so different tills get different roles. The same
  // string must be used for hashing, for CREATE ROLE and in the role_name column, because the
  // server finds the till by comparing role_name with the login role.
  const std::string role = std::string(kTillRolePrefix) + std::string(name);
  // Hashed before the transaction begins, so a failure here leaves nothing to undo, and the plain
  // password appears in none of the statements below. The role name is an argument because
  // PostgreSQL's MD5 form uses it as salt; a hash made for one role would not serve another.
  const std::string hashed = c.EncryptPassword(password, role);
  // The check, the role and the row belong together. CREATE ROLE takes part in transactions in
  // PostgreSQL, so a rollback removes the new role as well.
  c.Exec("BEGIN");
  // The duplicate check inside throws on purpose, and that error leaves through the same handler
  // as the server's own.
  try {
    // Looks first so that a repeated name gets a message naming the till. 42710 is PostgreSQL's
    // code for an object that already exists, the same one CREATE ROLE gives for a role already
    // there, so a caller can treat both alike. If two sessions add one name at the same moment,
    // both may pass this check; the server's uniqueness rules then stop the second.
    if (c.Exec("SELECT 1 FROM quilop.tills WHERE name = $1", pq::Params().Text(name)).Rows() > 0)
      throw pq::Error("the till " + std::string(name) + " exists already", "42710");
    // CREATE ROLE takes no parameters: the name and the (already hashed)
    // password go in as parameters of set_config, and format() quotes them
    // on the server.
    c.Exec("SELECT set_config('quilop.new_role', $1, true), set_config('quilop.new_verifier', $2, true)",
           pq::Params().Text(role).Text(hashed));
    c.Exec(
        "DO $$ BEGIN EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE quilop_tills', "
        "current_setting('quilop.new_role'), current_setting('quilop.new_verifier')); END $$");
    // This row turns the login into a till: current_till() looks for role_name equal to the
    // session's user and raises 42501 when there is none, so a role without it could ship no
    // lines. The tables of lines, conflicts and status also refer to this name.
    c.Exec("INSERT INTO quilop.tills (name, role_name) VALUES ($1, $2)", pq::Params().Text(name).Text(role));
    // From here on the till can log in; until now other sessions saw neither the role nor the row.
    c.Exec("COMMIT");
  } catch (...) {
    // Takes back the role, the row and the two temporary settings in one step, so the same name
    // can be tried again. If the connection is gone, the server does this on its own.
    if (c.IsOpen()) c.ExecScript("ROLLBACK");
    // The caller gets the original error, including the SQLSTATE that marks a till already there.
    throw;
  }
}

}  // namespace quilop::central
