-- Authentication by messaging tokens of the OA server (docs/oa-api.md,
-- "Messaging tokens"): the password a client signs in with is
--
--     <expiry>:<hex HMAC-SHA256 of "<user>:<expiry>">
--
-- where <user> is the account's node (the part before "@"), <expiry> a Unix
-- time in decimal seconds and the key the secret this server shares with the
-- OA server (option oa_token_secret). A token is accepted for its own user
-- only, until its expiry. Accounts are the OA server's: none are stored,
-- created or changed here, so in-band registration is of no use with it.
--
--     authentication = "oa_token"
--     oa_token_secret = "<at least 32 characters>"
--     oa_token_max_lifetime = 86400   -- tokens that claim to live longer are refused

local new_sasl = require "util.sasl".new;
local hashes = require "util.hashes";
local nodeprep = require "util.encodings".stringprep.nodeprep;

local host = module.host;
local secret = module:get_option_string("oa_token_secret");
local max_lifetime = module:get_option_number("oa_token_max_lifetime", 86400);

-- Shorter secrets are guessable; every token is refused rather than trusted.
local min_secret_length = 32;
if not secret or #secret < min_secret_length then
	module:log("error", "oa_token_secret is missing or shorter than %d characters: every sign-in is refused",
		min_secret_length);
	secret = nil;
end

local provider = {};

-- true, or nil and the reason (logged, never sent to the client).
local function check(username, token)
	if not secret then
		return nil, "no shared secret configured";
	end
	if type(username) ~= "string" or type(token) ~= "string" then
		return nil, "malformed credentials";
	end
	local expiry_text, mac = token:match("^(%d%d?%d?%d?%d?%d?%d?%d?%d?%d?%d?%d?):(%x+)$");
	if not expiry_text or #mac ~= 64 then
		return nil, "not a token";
	end
	local expiry, now = tonumber(expiry_text), os.time();
	if expiry <= now then
		return nil, "token expired";
	end
	if expiry > now + max_lifetime then
		return nil, "token lives longer than oa_token_max_lifetime";
	end
	local expected = hashes.hmac_sha256(secret, username .. ":" .. expiry_text, true);
	if not hashes.equals(expected, mac:lower()) then
		return nil, "token does not match the user";
	end
	return true;
end

function provider.test_password(username, password)
	local ok, reason = check(username, password);
	if not ok then
		module:log("info", "token refused for '%s': %s", tostring(username), reason);
		return nil, "Auth failed. Invalid username or token.";
	end
	return true;
end

-- Every well-formed node may sign in with a token; the OA server decides who is a user.
function provider.user_exists(username)
	if type(username) == "string" and nodeprep(username) == username and username ~= "" then
		return true;
	end
	return nil, "Invalid username";
end

function provider.users()
	return function() return nil; end;
end

function provider.get_password()
	return nil, "Passwords are tokens of the OA server";
end

function provider.set_password()
	return nil, "Passwords are tokens of the OA server";
end

function provider.create_user()
	return nil, "Accounts are made by the OA server";
end

function provider.delete_user()
	return nil, "Accounts are made by the OA server";
end

-- SASL PLAIN with the token as password; no mechanism that needs the
-- password stored (SCRAM) can be offered.
function provider.get_sasl_handler()
	return new_sasl(host, {
		plain_test = function(_, username, password)
			return provider.test_password(username, password), true;
		end;
	});
end

module:provides("auth", provider);
